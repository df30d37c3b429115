/*
 * Reads a subtitle file into text plus the format named by its extension, and writes caption text
 * back out as UTF-8. The format comes from the extension alone, so an unknown one is refused
 * before the file is opened.
 */
#include "operations/speech/SubtitleFiles.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "textcodec/TextDecoding.h"

namespace zintu {

SubtitleText readSubtitleText(const InputFile& input) {
    const std::optional<SubtitleFormat> format =
        subtitleFormatFromExtension(OutputNaming::extension(input.path()));
    if (!format) throw OperationError::unsupportedInput(QStringLiteral("Not a subtitle file."));
    return {readTextFile(input.path(), TextFallback::latin1, kCaptionFileLimit), *format};
}

QString writeCaptionText(const QString& text, const QString& folder, const QString& stem,
                         const QString& suffix, const QString& extension) {
    const QByteArray bytes = text.toUtf8();
    OutputWriter output(folder, stem, suffix, extension);
    // The count is compared in encoded bytes, not characters, and a short write throws before
    // commit() is reached.
    if (output.file().write(bytes) != bytes.size())
        throw OperationError::writeFailed(QUrl::fromLocalFile(output.path()), output.file().errorString());
    return output.commit();
}

}  // namespace zintu
