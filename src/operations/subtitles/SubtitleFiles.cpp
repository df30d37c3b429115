/*
 * Turns caption files into text and cues, and writes caption text back as UTF-8. readSubtitleCues
 * runs both reading steps; a caller that needs the raw text or the byte-order mark calls
 * readSubtitleText and passes its result to subtitleCuesOf.
 */
#include "operations/subtitles/SubtitleFiles.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "textcodec/TextDecoding.h"

#include <algorithm>

namespace zintu {

SubtitleText readSubtitleText(const InputFile& input) {
    // The extension alone decides the format, before any bytes are read.
    const std::optional<SubtitleFormat> format =
        subtitleFormatFromExtension(OutputNaming::extension(input.path()));
    if (!format) throw OperationError::unsupportedInput(QStringLiteral("Not a subtitle file."));
    SubtitleText file;
    file.format = *format;
    // Dereferenced unchecked: this relies on the Latin-1 fallback, which has a character for each
    // byte.
    file.text = *decodeText(readTextFileBytes(input.path(), kCaptionFileLimit), TextFallback::latin1,
                            &file.byteOrderMark);
    return file;
}

OperationError noCuesFound(const InputFile& input) {
    return OperationError::unsupportedInput(QStringLiteral("No cues found in ") + input.fileName() + u'.');
}

SubtitleCues readSubtitleCues(const InputFile& input) {
    return subtitleCuesOf(input, readSubtitleText(input));
}

SubtitleCues subtitleCuesOf(const InputFile& input, SubtitleText file) {
    // Tab, line breaks, form feed and the old end-of-file mark (SUB) occur in real caption files.
    const auto foreign = [](QChar c) {
        const char16_t u = c.unicode();
        return u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r' && u != u'\f' && u != u'\v' && u != 0x1A;
    };
    // Must run before the replacement below: a NUL counts as foreign, but U+FFFD would not.
    const bool control = std::any_of(file.text.cbegin(), file.text.cend(), foreign);
    // As WebVTT reads a NUL; one stray byte costs no cue.
    file.text.replace(QChar(0), QChar(0xFFFD));
    qsizetype timings = 0;
    SubtitleCues out{parseSubtitles(file.text, file.format, &timings), file.format};
    // Cues that were found outweigh a stray control character, and text without one may come back
    // with no cues.
    if (out.cues.isEmpty() && control) throw noCuesFound(input);
    out.timed = timings > 0;
    return out;
}

QString writeCaptionText(const QString& text, const QString& folder, const QString& stem,
                         const QString& suffix, const QString& extension) {
    const QByteArray bytes = text.toUtf8();
    OutputWriter output(folder, stem, suffix, extension);
    output.write(bytes);
    return output.commit();
}

}  // namespace zintu
