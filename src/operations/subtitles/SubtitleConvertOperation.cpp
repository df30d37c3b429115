/*
 * Converts a subtitle file to the chosen format by reading it into cues and rendering those cues
 * anew. Only what the cues hold can reach the output. A file already in the target format takes
 * the same path and is written again.
 */
#include "operations/subtitles/SubtitleConvertOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/subtitles/SubtitleFiles.h"

namespace zintu {

ZINTU_OPERATION(SubtitleConvertOperation){
    .id = QStringLiteral("subtitle.convert"),
    .title = QStringLiteral("Convert Subtitles"),
    .icon = QStringLiteral("captions.bubble"),
    .category = OperationCategory::subtitles,
    .keywords = {QStringLiteral("convert subtitles"), QStringLiteral("srt to vtt"),
                 QStringLiteral("vtt to srt"), QStringLiteral("ass to srt"),
                 QStringLiteral("subtitle format")},
    .accepts = {.kinds = {{.extensions = subtitleExtensions()}}, .folders = false},
    .view = ZINTU_VIEW("SubtitleConvertConfigView"),
};

FileResult SubtitleConvertOperation::process(const InputFile& input, const SubtitleConvertConfig& config,
                                             OperationContext& context) {
    // Read once, so that the rendering, the extension and the status message all agree on the
    // format.
    const SubtitleFormat target = config.format;
    context.throwIfCancelled();
    const Cues cues = readSubtitleCues(input).cues;
    // A file that yields no cues is an error, raised before anything is written, so no empty
    // subtitle file results.
    if (cues.isEmpty()) throw noCuesFound(input);
    context.throwIfCancelled();
    const QString path = writeCaptionText(renderSubtitles(cues, target), context.outputFolderFor(input),
                                          OutputNaming::stem(input.path()), QStringLiteral("converted"),
                                          subtitleFormatExtension(target));
    context.setStatus(QStringLiteral("Converted ") + input.fileName() + QStringLiteral(" → ") +
                      subtitleFormatLabel(target));
    return OutputFile::primary(path);
}

}  // namespace zintu
