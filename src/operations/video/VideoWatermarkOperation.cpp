/*
 * Stamps a line of text onto the frames of a movie while it is re-encoded. The config holds the
 * text, place, opacity, size and colour; process copies them with fallbacks for unusable values
 * and gives the export a per-frame callback. The callback builds one FrameStamp at the first
 * suitable frame, when the frame size and colour matrix are known, and reuses it for the frames
 * that follow.
 */
#include "operations/video/VideoWatermarkOperation.h"

#include "imageio/TextMark.h"
#include "operations/video/VideoCommon.h"
#include "operations/video/VideoStamp.h"

#include <cmath>

namespace zintu {

namespace {

// The index in this list is the number of the Position enumerator, so both must keep the same
// order; the conversions each way rely on it.
const QStringList& positionLabels() {
    static const QStringList labels{QStringLiteral("↖"), QStringLiteral("↑"), QStringLiteral("↗"),
                                    QStringLiteral("←"), QStringLiteral("•"), QStringLiteral("→"),
                                    QStringLiteral("↙"), QStringLiteral("↓"), QStringLiteral("↘")};
    return labels;
}

}  // namespace

// A number outside the list yields an empty string, because value checks the index.
QString VideoWatermarkConfig::rawValue(Position position) { return positionLabels().value(int(position)); }

std::optional<VideoWatermarkConfig::Position> VideoWatermarkConfig::positionFromRaw(const QString& raw) {
    const qsizetype i = positionLabels().indexOf(raw);
    if (i < 0) return std::nullopt;
    return Position(i);
}

void VideoWatermarkConfig::setText(const QString& value) {
    if (value == text) return;
    text = value;
    Q_EMIT changed();
}

// An unknown label is ignored and the current position stays.
void VideoWatermarkConfig::setPositionRaw(const QString& raw) {
    const auto p = positionFromRaw(raw);
    if (!p || *p == position) return;
    position = *p;
    Q_EMIT changed();
}

// Takes the value as it comes; process replaces non-finite ones, and FrameStamp limits the rest to
// 0 to 1.
void VideoWatermarkConfig::setOpacity(double value) {
    if (value == opacity) return;
    opacity = value;
    Q_EMIT changed();
}

// A fraction of the frame's width: 0.25 makes the mark 480 pixels wide on a 1920-pixel frame.
void VideoWatermarkConfig::setScale(double value) {
    if (value == scale) return;
    scale = value;
    Q_EMIT changed();
}

void VideoWatermarkConfig::setColor(const QColor& value) {
    if (value == color) return;
    color = value;
    Q_EMIT changed();
}

ZINTU_OPERATION(VideoWatermarkOperation){
    .id = QStringLiteral("video.watermark"),
    .title = QStringLiteral("Watermark Video"),
    .icon = QStringLiteral("signature"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("video watermark"), QStringLiteral("logo on video"),
                 QStringLiteral("brand video"), QStringLiteral("overlay text video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoWatermarkConfigView"),
    .badConfigReason = QStringLiteral("Enter watermark text."),
};

QPointF VideoWatermarkOperation::stampCorner(VideoWatermarkConfig::Position position, QSizeF frame,
                                             QSizeF stamp) {
    const double W = frame.width(), H = frame.height(), w = stamp.width(), h = stamp.height();
    // Taken from the height for both axes, so the gaps to the side and to the bottom match: 43.2
    // pixels at a height of 1080.
    const double m = 0.04 * H;
    // Splits the row-by-row enum number: right is 5, which gives column 2 and row 1.
    const int column = int(position) % 3, row = int(position) / 3;
    const double x = column == 0 ? m : column == 1 ? (W - w) / 2 : W - w - m;
    // Lower-left corner measured upwards, as the places are stated; then the top-left.
    const double y = row == 0 ? H - h - m : row == 1 ? (H - h) / 2 : m;
    // Turns the upward measure into the downward one of images. For a bottom place with H 1080 and
    // h 100, y is 43.2 and the top lies at 936.8.
    return QPointF(x, H - y - h);
}

FileResult VideoWatermarkOperation::process(const InputFile& input, const VideoWatermarkConfig& config,
                                            OperationContext& context) {
    // Checked before the export starts, so an empty text leaves no work half done.
    if (config.text.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Enter watermark text."));
    const QString text = config.text;
    const QColor colour = config.color.isValid() ? config.color.toRgb() : QColor(Qt::white);
    // NaN has to be caught here, since the clamp in FrameStamp would let it pass.
    const double opacity = std::isfinite(config.opacity) ? config.opacity : 0.7;
    const double scale = std::isfinite(config.scale) && config.scale > 0 ? config.scale : 0.25;
    const VideoWatermarkConfig::Position position = config.position;

    // Drawn once, at the first frame's size; the callback blends over the stamp's rectangle only.
    std::optional<FrameStamp> stamp;
    // The callback captures this function's locals by reference, so it may only run while
    // exportVideoFile is being called from here.
    VideoStage stage;
    stage.perFrame = [&](AVFrame& frame, double) {
        // Tested before the stamp is built, because blendInto would skip such a frame anyway.
        if (frame.format != AV_PIX_FMT_YUV420P) return;
        if (!stamp) {
            // Drawn in relation to the frame's height, which is why it waits for the first frame.
            // An empty result stops the export with an error instead of giving a movie without its
            // mark.
            const std::optional<QImage> mark = textMarkImage(text, colour, frame.height);
            if (!mark)
                throw OperationError::failedBecause(
                    QStringLiteral("watermark"), QStringLiteral("That watermark text is too large to draw."));
            const QSizeF size(frame.width, frame.height);
            const double w = size.width() * scale;
            // Keeps the mark's proportions: an 800 × 100 mark scaled to 480 wide becomes 60 high.
            const double h = mark->height() * (w / mark->width());
            const QPointF corner = stampCorner(position, size, QSizeF(w, h));
            // The first frame's size and colour matrix hold for the whole movie, as the stamp is
            // not rebuilt later.
            stamp.emplace(*mark, QRectF(corner, QSizeF(w, h)), QSize(frame.width, frame.height), opacity,
                          FrameStamp::bt601(frame));
        }
        stamp->blendInto(frame);
    };
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    return exportVideoFile(input, context, QStringLiteral("watermarked"), request,
                           QStringLiteral("Watermarked ") + input.fileName(), stage);
}

}  // namespace zintu
