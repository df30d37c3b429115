/*
 * Ties the picker's labels to the stored format. An unknown label or the format already set
 * changes nothing, so changed is emitted only when the format really differs.
 */
#include "operations/subtitles/SubtitleFormatConfig.h"

namespace zintu {

void SubtitleFormatConfig::setFormatName(const QString& name) {
    const std::optional<SubtitleFormat> chosen = subtitleFormatFromLabel(name);
    if (!chosen || *chosen == format) return;
    format = *chosen;
    Q_EMIT changed();
}

QStringList SubtitleFormatConfig::formatNames() const {
    return {subtitleFormatLabel(SubtitleFormat::srt), subtitleFormatLabel(SubtitleFormat::vtt),
            subtitleFormatLabel(SubtitleFormat::ass)};
}

}  // namespace zintu
