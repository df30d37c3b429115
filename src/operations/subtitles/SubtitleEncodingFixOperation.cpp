#include "operations/subtitles/SubtitleEncodingFixOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/subtitles/SubtitleFiles.h"
#include "textcodec/TextDecoding.h"

namespace zintu {

ZINTU_OPERATION(SubtitleEncodingFixOperation){
    .id = QStringLiteral("subtitle.encoding"),
    .title = QStringLiteral("Fix Subtitle Encoding"),
    .icon = QStringLiteral("character.cursor.ibeam"),
    .category = OperationCategory::subtitles,
    .keywords = {QStringLiteral("fix subtitle encoding"), QStringLiteral("mojibake"),
                 QStringLiteral("subtitle utf8"), QStringLiteral("cyrillic subtitles"),
                 QStringLiteral("garbled subtitles")},
    .accepts = {.kinds = {{.extensions = subtitleExtensions()}}, .folders = false},
};

FileResult SubtitleEncodingFixOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    // The charset is detected, not the first that happens to read the bytes: UTF-16 reads almost
    // any even-length file and Windows-1252 nearly every byte, which would turn Cyrillic into
    // garbage and call it fixed.
    TextTranscoder text(input.path(), UnknownCharset::refuse, kCaptionFileLimit, &context);
    const auto undecodable = [&] {
        return OperationError::unsupportedInput(QStringLiteral("Couldn't decode ") + input.fileName() + u'.');
    };
    if (!text.readable()) throw undecodable();
    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("utf8"), OutputNaming::extension(input.path()));
    // Every text that decodes has a UTF-8 form, so only undecodable bytes can stop it.
    if (text.writeTo(output, "UTF-8") != Transcoded::done) throw undecodable();
    const QString path = output.commit();
    context.setStatus(QStringLiteral("Re-encoded ") + input.fileName() + QStringLiteral(" as UTF-8"));
    FileResult made = OutputFile::primary(path);
    // A few bytes the charset does not read, or where UTF-16 stops, come out as U+FFFD: said so.
    if (const std::optional<TextEncoding> read = text.encoding())
        if (const QString note = encodingNote(*read, input.fileName()); !note.isEmpty())
            made.notes.append(note);
    return made;
}

}  // namespace zintu
