/*
 * Moves every cue of a subtitle file by one signed offset and writes the result in the format it
 * was read in. The configuration keeps the offset finite and within 30 seconds either way, and
 * processing parses, shifts, clamps at zero, renders and writes.
 */
#include "operations/speech/SubtitleShiftOperation.h"

#include "framework/OutputNaming.h"
#include "operations/speech/SubtitleFiles.h"

#include <cmath>

namespace zintu {

void SubtitleShiftConfig::setOffset(double seconds) {
    // NaN must go first: it would pass through the clamp and differ from every stored value.
    // Infinities are ignored too, not pulled to the limit.
    if (!std::isfinite(seconds)) return;
    seconds = std::clamp(seconds, -30.0, 30.0);
    if (seconds == m_offset) return;
    m_offset = seconds;
    Q_EMIT changed();
}

// The sign is shown for positive values as well: 1.5 gives "+1.5s" and -2 gives "-2.0s".
QString SubtitleShiftConfig::formatOffset(double seconds) { return QString::asprintf("%+.1fs", seconds); }

ZINTU_OPERATION(SubtitleShiftOperation){
    .id = QStringLiteral("subtitle.shift"),
    .title = QStringLiteral("Shift Subtitles"),
    .icon = QStringLiteral("clock.arrow.2.circlepath"),
    .category = OperationCategory::subtitles,
    .keywords = {QStringLiteral("shift subtitles"), QStringLiteral("resync subtitles"),
                 QStringLiteral("subtitle offset"), QStringLiteral("subtitle delay"), QStringLiteral("sync")},
    .accepts = {.kinds = {{.extensions = subtitleExtensions()}}, .folders = false},
    .view = ZINTU_VIEW("SubtitleShiftConfigView"),
};

FileResult SubtitleShiftOperation::process(const InputFile& input, const SubtitleShiftConfig& config,
                                           OperationContext& context) {
    const double seconds = config.offset();
    context.throwIfCancelled();
    const SubtitleText file = readSubtitleText(input);
    const int64_t offset = millisecondsFromSeconds(seconds);
    Cues cues = parseSubtitles(file.text, file.format);
    for (Cue& cue : cues) {
        // No time goes below zero. With an offset of -2000 ms, a cue at 1500–3500 becomes 0–1500,
        // and one at 500–1500 collapses to 0–0 but stays in the list.
        cue.start = std::max<int64_t>(addMilliseconds(cue.start, offset), 0);
        cue.end = std::max<int64_t>(addMilliseconds(cue.end, offset), 0);
    }
    context.throwIfCancelled();
    const QString path = writeCaptionText(renderSubtitles(cues, file.format), context.outputFolderFor(input),
                                          OutputNaming::stem(input.path()), QStringLiteral("shifted"),
                                          subtitleFormatExtension(file.format));
    context.setStatus(QStringLiteral("Shifted ") + input.fileName() + QStringLiteral(" by ") +
                      SubtitleShiftConfig::formatOffset(seconds));
    return OutputFile::primary(path);
}

}  // namespace zintu
