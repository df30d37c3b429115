#include "operations/video/VideoWatermarkOperation.h"

#include "imageio/TextMark.h"
#include "operations/video/VideoCommon.h"

#include <QPainter>

#include <cmath>
#include <mutex>

namespace zintu {

namespace {

const QStringList& positionLabels() {
    static const QStringList labels{QStringLiteral("↖"), QStringLiteral("↑"), QStringLiteral("↗"),
                                    QStringLiteral("←"), QStringLiteral("•"), QStringLiteral("→"),
                                    QStringLiteral("↙"), QStringLiteral("↓"), QStringLiteral("↘")};
    return labels;
}

// The stamp as it is blended into a planar 4:2:0 frame: per pixel of its rectangle the alpha and
// the premultiplied luma it adds, per 2 × 2 block the mean alpha and the chroma it adds.
struct Stamp {
    QRect rect;  // in frame pixels, even-aligned so that chroma blocks line up
    std::vector<float> alpha, luma;
    std::vector<float> chromaAlpha, cb, cr;
};

Stamp makeStamp(const QImage& mark, QSize frame, VideoWatermarkConfig::Position position, double scale,
                double opacity, bool bt601) {
    Stamp stamp;
    const double w = frame.width() * scale;
    const double h = mark.height() * (w / mark.width());
    const QPointF corner = VideoWatermarkOperation::stampCorner(position, QSizeF(frame), QSizeF(w, h));
    QRect rect(QPoint(int(std::floor(corner.x())) & ~1, int(std::floor(corner.y())) & ~1),
               QPoint(int(std::ceil(corner.x() + w)), int(std::ceil(corner.y() + h))));
    rect.setWidth((rect.width() + 1) & ~1);
    rect.setHeight((rect.height() + 1) & ~1);
    rect = rect.intersected(QRect(QPoint(0, 0), QSize(frame.width() & ~1, frame.height() & ~1)));
    if (rect.isEmpty()) return stamp;

    QImage canvas(rect.size(), QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setOpacity(std::clamp(opacity, 0.0, 1.0));
        painter.drawImage(QRectF(corner - QPointF(rect.topLeft()), QSizeF(w, h)), mark);
    }
    const double kr = bt601 ? 0.299 : 0.2126, kb = bt601 ? 0.114 : 0.0722, kg = 1 - kr - kb;
    const int cw = rect.width(), ch = rect.height();
    stamp.rect = rect;
    stamp.alpha.resize(size_t(cw) * ch);
    stamp.luma.resize(size_t(cw) * ch);
    stamp.chromaAlpha.assign(size_t(cw / 2) * (ch / 2), 0.f);
    stamp.cb.assign(stamp.chromaAlpha.size(), 0.f);
    stamp.cr.assign(stamp.chromaAlpha.size(), 0.f);
    for (int y = 0; y < ch; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(canvas.constScanLine(y));
        for (int x = 0; x < cw; ++x) {
            const QRgb p = row[x];
            const double a = qAlpha(p) / 255.0, r = qRed(p) / 255.0, g = qGreen(p) / 255.0,
                         b = qBlue(p) / 255.0;
            const double yl = kr * r + kg * g + kb * b;  // premultiplied: the stamp's share
            const size_t i = size_t(y) * cw + x;
            stamp.alpha[i] = float(a);
            stamp.luma[i] = float(16.0 * a + 219.0 * yl);
            const size_t c = size_t(y / 2) * (cw / 2) + x / 2;
            stamp.chromaAlpha[c] += float(a / 4);
            stamp.cb[c] += float((128.0 * a + 224.0 * (b - yl) / (2 * (1 - kb))) / 4);
            stamp.cr[c] += float((128.0 * a + 224.0 * (r - yl) / (2 * (1 - kr))) / 4);
        }
    }
    return stamp;
}

uint8_t blended(uint8_t under, float alpha, float over) {
    const float v = under * (1.f - alpha) + over;
    return uint8_t(std::clamp(std::lround(v), 0L, 255L));
}

}  // namespace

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

void VideoWatermarkConfig::setPositionRaw(const QString& raw) {
    const auto p = positionFromRaw(raw);
    if (!p || *p == position) return;
    position = *p;
    Q_EMIT changed();
}

void VideoWatermarkConfig::setOpacity(double value) {
    if (value == opacity) return;
    opacity = value;
    Q_EMIT changed();
}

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
    const double m = 0.04 * H;
    const int column = int(position) % 3, row = int(position) / 3;
    const double x = column == 0 ? m : column == 1 ? (W - w) / 2 : W - w - m;
    // Lower-left corner measured upwards, as the places are stated; then the top-left.
    const double y = row == 0 ? H - h - m : row == 1 ? (H - h) / 2 : m;
    return QPointF(x, H - y - h);
}

FileResult VideoWatermarkOperation::process(const InputFile& input, const VideoWatermarkConfig& config,
                                            OperationContext& context) {
    if (config.text.isEmpty())
        throw OperationError::unsupportedInput(QStringLiteral("Enter watermark text."));
    const QString text = config.text;
    const QColor colour = config.color.isValid() ? config.color.toRgb() : QColor(Qt::white);
    const double opacity = std::isfinite(config.opacity) ? config.opacity : 0.7;
    const double scale = std::isfinite(config.scale) && config.scale > 0 ? config.scale : 0.25;
    const VideoWatermarkConfig::Position position = config.position;

    // Drawn once, at the first frame's size; the callback blends over the stamp's rectangle only.
    std::optional<Stamp> stamp;
    VideoStage stage;
    stage.perFrame = [&](AVFrame& frame, double) {
        if (frame.format != AV_PIX_FMT_YUV420P) return;
        if (!stamp) {
            const std::optional<QImage> mark = textMarkImage(text, colour, frame.height);
            if (!mark)
                throw OperationError::failedBecause(
                    QStringLiteral("watermark"), QStringLiteral("That watermark text is too large to draw."));
            const bool bt601 =
                frame.colorspace == AVCOL_SPC_BT470BG || frame.colorspace == AVCOL_SPC_SMPTE170M;
            stamp = makeStamp(*mark, QSize(frame.width, frame.height), position, scale, opacity, bt601);
        }
        const QRect& r = stamp->rect;
        if (r.isEmpty()) return;
        for (int y = 0; y < r.height(); ++y) {
            uint8_t* row = frame.data[0] + qsizetype(r.top() + y) * frame.linesize[0] + r.left();
            const size_t base = size_t(y) * r.width();
            for (int x = 0; x < r.width(); ++x)
                row[x] = blended(row[x], stamp->alpha[base + x], stamp->luma[base + x]);
        }
        for (int y = 0; y < r.height() / 2; ++y) {
            uint8_t* u = frame.data[1] + qsizetype(r.top() / 2 + y) * frame.linesize[1] + r.left() / 2;
            uint8_t* v = frame.data[2] + qsizetype(r.top() / 2 + y) * frame.linesize[2] + r.left() / 2;
            const size_t base = size_t(y) * (r.width() / 2);
            for (int x = 0; x < r.width() / 2; ++x) {
                const float a = stamp->chromaAlpha[base + x];
                u[x] = blended(u[x], a, stamp->cb[base + x]);
                v[x] = blended(v[x], a, stamp->cr[base + x]);
            }
        }
    };
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    return exportVideoFile(input, context, QStringLiteral("watermarked"), request,
                           QStringLiteral("Watermarked ") + input.fileName(), stage);
}

}  // namespace zintu
