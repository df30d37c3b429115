#include "operations/subtitles/SubtitleShiftOperation.h"

#include "framework/OutputNaming.h"
#include "operations/subtitles/SubtitleFiles.h"

#include <cmath>

namespace zintu {

void SubtitleShiftConfig::setOffset(double seconds) {
    if (!std::isfinite(seconds)) return;
    seconds = std::clamp(seconds, -30.0, 30.0);
    if (seconds == m_offset) return;
    m_offset = seconds;
    Q_EMIT changed();
}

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
    SubtitleCues file = readSubtitleCues(input);
    // No cue is no error for a file of blank cues or of no bytes; text that times nothing at all
    // is no subtitle file, and an empty document would pass it off as shifted.
    if (file.nothingTimed) throw noCuesFound(input);
    const int64_t offset = millisecondsFromSeconds(seconds);
    Cues& cues = file.cues;
    for (Cue& cue : cues) {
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
