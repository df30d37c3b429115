/*
 * Re-encodes a movie to MP4 at a chosen bit rate or quality and reports how much smaller it
 * became. The config's setters signal only real changes, and its fill turns the panel's values
 * into an export request. Process runs that request through the shared export, then measures the
 * committed file to word the status.
 */
#include "operations/video/VideoCompressOperation.h"

#include "framework/ByteCount.h"
#include "operations/video/VideoCommon.h"

#include <QFileInfo>
#include <QVariantMap>

#include <cmath>

namespace zintu {

QString VideoCompressConfig::rawValue(Mode mode) {
    return mode == Mode::quality ? QStringLiteral("Quality") : QStringLiteral("Bitrate");
}

void VideoCompressConfig::setModeRaw(const QString& raw) {
    // A string that names neither mode matches nothing and leaves the config as it was.
    for (Mode m : {Mode::bitrate, Mode::quality}) {
        if (rawValue(m) != raw || m == mode) continue;
        mode = m;
        Q_EMIT changed();
    }
}

void VideoCompressConfig::setCodecRaw(const QString& raw) {
    const auto value = videoCodecFromRaw(raw);
    if (!value || *value == codec) return;
    codec = *value;
    Q_EMIT changed();
}

void VideoCompressConfig::setMbps(double value) {
    if (value == mbps) return;
    mbps = value;
    Q_EMIT changed();
}

void VideoCompressConfig::setQuality(double value) {
    if (value == quality) return;
    quality = value;
    Q_EMIT changed();
}

QString VideoCompressConfig::mbpsText() const { return QString::asprintf("%.1f Mbps", mbps); }

QString VideoCompressConfig::qualityText() const {
    // Truncated, not rounded: 0.6 shows 60 and 0.678 shows 67. NaN and the infinities are caught
    // before the cast, which is undefined for them, and show 0.
    const double v = std::trunc(quality * 100.0);
    return std::isfinite(v) ? QString::number(qint64(v)) : QStringLiteral("0");
}

// Limits the picker alone: setCodecRaw checks against every codec videoCodecFromRaw knows, not
// against these two.
QVariantList VideoCompressConfig::codecOptions() { return videoCodecOptions(2); }

QVariantList VideoCompressConfig::modeOptions() {
    QVariantList options;
    for (Mode m : {Mode::bitrate, Mode::quality})
        options << QVariantMap{{QStringLiteral("value"), rawValue(m)},
                               {QStringLiteral("label"), rawValue(m)}};
    return options;
}

void VideoCompressConfig::fill(VideoExportRequest& request) const {
    request.codec = codec;
    if (mode == Mode::bitrate) {
        // 4.0 Mbps becomes 4,000,000 bits a second. NaN, an infinity or anything under one bit
        // leaves the request's own bit rate untouched, and the cap at 1e12 keeps the cast within
        // qint64.
        const double bits = std::trunc(mbps * 1'000'000.0);
        if (std::isfinite(bits) && bits >= 1) request.bitRate = qint64(std::min(bits, 1e12));
    } else {
        request.quality = float(quality);
    }
}

QString compressionSummary(qint64 inputSize, std::optional<qint64> outputSize, const QString& fileName) {
    if (outputSize && inputSize >= 1 && *outputSize < inputSize) {
        // From 100 MB to 40 MB gives (1 − 0.4) × 100 = 60. Truncation never overstates the saving,
        // so one below 1% reads as 0%. The test above keeps the divisor at 1 or more.
        const int saving = int(std::trunc((1.0 - double(*outputSize) / double(inputSize)) * 100.0));
        return fileName + QStringLiteral(": ") + formatByteCount(inputSize) + QStringLiteral(" → ") +
               formatByteCount(*outputSize) + QStringLiteral(" (−") + QString::number(saving) +
               QStringLiteral("%)");
    }
    return QStringLiteral("Compressed ") + fileName;
}

ZINTU_OPERATION(VideoCompressOperation){
    .id = QStringLiteral("video.compress"),
    .title = QStringLiteral("Compress Video"),
    .icon = QStringLiteral("arrow.down.right.square"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("compress video"), QStringLiteral("shrink video"),
                 QStringLiteral("reduce video"), QStringLiteral("smaller video"), QStringLiteral("bitrate")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoCompressConfigView"),
};

FileResult VideoCompressOperation::process(const InputFile& input, const VideoCompressConfig& config,
                                           OperationContext& context) {
    VideoExportRequest request;
    config.fill(request);
    request.container = VideoContainer::mp4;
    request.audio = AudioMode::keep();
    // Passes an empty status because the summary needs the size of the output, known only after
    // the commit.
    OutputFile out = exportVideoFile(input, context, QStringLiteral("compressed"), request, {});
    const QFileInfo written(out.path());
    const std::optional<qint64> size =
        written.exists() ? std::optional<qint64>(written.size()) : std::nullopt;
    context.setStatus(compressionSummary(input.size, size, input.fileName()));
    return out;
}

}  // namespace zintu
