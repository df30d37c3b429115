#include "operations/speech/SubtitleFiles.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "textcodec/TextDecoding.h"

#include <QFile>

namespace zintu {

QByteArray readCaptionBytes(const InputFile& input) {
    QFile file(input.path());
    if (!file.open(QIODevice::ReadOnly)) throw OperationError::readFailed(input.url, file.errorString());
    const auto tooLarge = [&] {
        return OperationError::unsupportedInput(input.fileName() + QStringLiteral(" is too large."));
    };
    if (file.size() > kCaptionFileLimit) throw tooLarge();
    // The file may grow after the size was taken: never read past the limit.
    QByteArray bytes;
    bytes.resize(qsizetype(std::min(file.size(), kCaptionFileLimit) + 1));
    qsizetype filled = 0;
    for (;;) {
        const qint64 n = file.read(bytes.data() + filled, bytes.size() - filled);
        if (n < 0) throw OperationError::readFailed(input.url, file.errorString());
        if (n == 0) break;
        filled += qsizetype(n);
        if (filled == bytes.size()) {
            if (filled > kCaptionFileLimit) throw tooLarge();
            bytes.resize(std::min<qsizetype>(bytes.size() * 2, kCaptionFileLimit + 1));
        }
    }
    bytes.truncate(filled);
    return bytes;
}

std::optional<QString> decodeCaptionBytes(const QByteArray& bytes) {
    return decodeTextWithFallbacks(bytes, UnknownCharset::refuse);
}

SubtitleText readSubtitleText(const InputFile& input) {
    const std::optional<SubtitleFormat> format =
        subtitleFormatFromExtension(OutputNaming::extension(input.path()));
    if (!format) throw OperationError::unsupportedInput(QStringLiteral("Not a subtitle file."));
    const QByteArray bytes = readCaptionBytes(input);
    std::optional<QString> text = decodeCaptionBytes(bytes);
    return {text ? std::move(*text) : QString::fromLatin1(bytes), *format};
}

QString writeCaptionText(const QString& text, const QString& folder, const QString& stem,
                         const QString& suffix, const QString& extension) {
    const QByteArray bytes = text.toUtf8();
    OutputWriter output(folder, stem, suffix, extension);
    if (output.file().write(bytes) != bytes.size())
        throw OperationError::writeFailed(QUrl::fromLocalFile(output.path()), output.file().errorString());
    return output.commit();
}

}  // namespace zintu
