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
    const int64_t offset = millisecondsFromSeconds(seconds);
    context.throwIfCancelled();
    SubtitleText file = readSubtitleText(input);
    const SubtitleFormat format = file.format;
    QString shifted;
    if (format == SubtitleFormat::ass) {
        // A script is more than its captions (styles, positions, karaoke, drawings, fonts): only
        // the times of its events change, every other character stays as it was.
        qsizetype dialogues = 0;
        shifted = shiftASS(file.text, offset, &dialogues);
        if (dialogues == 0) throw noCuesFound(input);
        if (file.byteOrderMark) shifted.prepend(QChar(0xFEFF));
    } else {
        SubtitleCues read = subtitleCuesOf(input, std::move(file));
        // A file of blank cues gives an empty document of its format; one that times nothing at
        // all is no subtitle file, and an empty document would pass it off as shifted.
        if (!read.timed) throw noCuesFound(input);
        for (Cue& cue : read.cues) {
            cue.start = std::max<int64_t>(addMilliseconds(cue.start, offset), 0);
            cue.end = std::max<int64_t>(addMilliseconds(cue.end, offset), 0);
        }
        shifted = renderSubtitles(read.cues, format);
    }
    context.throwIfCancelled();
    const QString path =
        writeCaptionText(shifted, context.outputFolderFor(input), OutputNaming::stem(input.path()),
                         QStringLiteral("shifted"), subtitleFormatExtension(format));
    context.setStatus(QStringLiteral("Shifted ") + input.fileName() + QStringLiteral(" by ") +
                      SubtitleShiftConfig::formatOffset(seconds));
    return OutputFile::primary(path);
}

}  // namespace zintu
