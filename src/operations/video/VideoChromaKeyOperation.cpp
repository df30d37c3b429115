#include "operations/video/VideoChromaKeyOperation.h"

#include "framework/OperationError.h"
#include "media/VideoExport.h"
#include "operations/video/VideoCommon.h"
#include "vision/ForegroundSegmenter.h"
#include "vision/RegionEffect.h"

#include <QVariantMap>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

using vips::VImage;

namespace zintu {

namespace {

const QString kStage = QStringLiteral("chroma-key");
// The people are looked for on a copy at most this many pixels on its longer side.
constexpr int kWorkingSide = 320;
// The blurred background's Gaussian, in pixels of the frame.
constexpr double kBlurSigma = 24;

const QStringList& backgroundLabels() {
    static const QStringList labels{QStringLiteral("Blur"), QStringLiteral("Green"), QStringLiteral("Black"),
                                    QStringLiteral("White")};
    return labels;
}

// A colour as Y', Cb, Cr in BT.709 at limited range: the export hands every frame over so.
std::array<uint8_t, 3> limitedRange709(const QColor& colour) {
    const double r = colour.redF(), g = colour.greenF(), b = colour.blueF();
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = kr * r + kg * g + kb * b;
    const auto level = [](double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    return {level(16 + 219 * y), level(128 + 224 * (b - y) / (2 * (1 - kb))),
            level(128 + 224 * (r - y) / (2 * (1 - kr)))};
}

// A copy of one plane of a frame, rows packed.
VImage planeImage(const AVFrame& frame, int plane, int width, int height) {
    const size_t size = size_t(width) * size_t(height);
    auto* packed = static_cast<uint8_t*>(g_malloc(size));
    for (int y = 0; y < height; ++y)
        std::memcpy(packed + size_t(y) * width, frame.data[plane] + qsizetype(y) * frame.linesize[plane],
                    size_t(width));
    return VImage::new_from_memory_steal(packed, size, width, height, 1, VIPS_FORMAT_UCHAR);
}

void writePlane(AVFrame& frame, int plane, const VImage& image) {
    size_t length = 0;
    void* pixels = image.write_to_memory(&length);
    const std::unique_ptr<void, decltype(&g_free)> owned(pixels, &g_free);
    const int width = image.width(), height = image.height();
    if (length < size_t(width) * size_t(height)) throw vips::VError("short plane");
    for (int y = 0; y < height; ++y)
        std::memcpy(frame.data[plane] + qsizetype(y) * frame.linesize[plane],
                    static_cast<const uint8_t*>(pixels) + size_t(y) * width, size_t(width));
}

// Replaces the background of a movie's frames.
class Keyer {
public:
    Keyer(std::optional<QColor> fill, QString fileName)
        : m_fileName(std::move(fileName)), m_matte(makePeopleSegmenter()) {
        if (fill) m_fill = limitedRange709(*fill);
    }

    // The matte follows the frames in order; the planes of the frame are then replaced by the
    // work returned, which needs nothing but the frame and its matte.
    std::function<void()> key(AVFrame& frame, double seconds) {
        if (frame.format != AV_PIX_FMT_YUV420P || frame.width < 2 || frame.height < 2) throw failure();
        std::optional<VImage> matte = m_matte.next(smallCopy(frame), seconds);
        return [this, &frame, matte = std::move(matte)] { replace(frame, matte); };
    }

private:
    OperationError failure() const {
        return OperationError::failedBecause(
            kStage, QStringLiteral("Couldn't replace the background in ") + m_fileName + u'.');
    }

    // The frame as 8-bit RGB at most kWorkingSide on its longer side.
    VImage smallCopy(const AVFrame& frame) {
        const double scale = std::min(1.0, double(kWorkingSide) / std::max(frame.width, frame.height));
        const int w = std::max(2, int(std::lround(frame.width * scale)));
        const int h = std::max(2, int(std::lround(frame.height * scale)));
        if (!m_scaler || m_from != QSize(frame.width, frame.height)) {
            m_scaler.reset(sws_getContext(frame.width, frame.height, AV_PIX_FMT_YUV420P, w, h,
                                          AV_PIX_FMT_RGB24, SWS_AREA, nullptr, nullptr, nullptr));
            if (!m_scaler) throw failure();
            // Limited-range BT.709 in, full-range RGB out.
            sws_setColorspaceDetails(m_scaler.get(), sws_getCoefficients(SWS_CS_ITU709), 0,
                                     sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
            m_from = QSize(frame.width, frame.height);
            m_rgb.assign(size_t(w) * size_t(h) * 3, 0);
            m_to = QSize(w, h);
        }
        uint8_t* const out[4] = {m_rgb.data(), nullptr, nullptr, nullptr};
        const int outStride[4] = {3 * m_to.width(), 0, 0, 0};
        if (sws_scale(m_scaler.get(), frame.data, frame.linesize, 0, frame.height, out, outStride) !=
            m_to.height())
            throw failure();
        try {
            // Borrowed pixels: the segmenter copies what it keeps before this returns.
            return VImage::new_from_memory(m_rgb.data(), m_rgb.size(), m_to.width(), m_to.height(), 3,
                                           VIPS_FORMAT_UCHAR)
                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
        } catch (const vips::VError&) {
            vips_error_clear();
            throw failure();
        }
    }

    void replace(AVFrame& frame, const std::optional<VImage>& matte) const {
        try {
            for (int plane = 0; plane < 3; ++plane) {
                const int w = plane == 0 ? frame.width : (frame.width + 1) / 2;
                const int h = plane == 0 ? frame.height : (frame.height + 1) / 2;
                std::optional<VImage> keep;
                if (matte) keep = stretchedMask(*matte, w, h).copy_memory();
                if (m_fill)
                    fill(frame, plane, w, h, (*m_fill)[size_t(plane)], keep);
                else
                    blur(frame, plane, w, h, keep);
            }
        } catch (const vips::VError&) {
            vips_error_clear();
            throw failure();
        }
    }

    // The plane blurred where the matte does not keep it (all of it without a matte).
    void blur(AVFrame& frame, int plane, int w, int h, const std::optional<VImage>& keep) const {
        const VImage pixels = planeImage(frame, plane, w, h);
        const VImage replace = keep ? keep->invert() : (VImage::black(w, h) + 255).cast(VIPS_FORMAT_UCHAR);
        // The effect's strength is a share of the plane's shorter side: the same share gives the
        // chroma planes, half as large, half the radius, so every plane blurs alike in the frame.
        const double intensity = kBlurSigma / (0.05 * std::min(frame.width, frame.height));
        const VImage out =
            RegionEffect::apply(pixels, RegionEffect::Mode::blur, replace.copy_memory(), intensity);
        // The effect gives back the plane itself when it could not be drawn.
        if (out.get_image() == pixels.get_image()) throw failure();
        writePlane(frame, plane, out);
    }

    // The plane's level mixed with the fill level by the matte (all fill without one).
    static void fill(AVFrame& frame, int plane, int w, int h, uint8_t level,
                     const std::optional<VImage>& keep) {
        const auto* matte =
            keep ? static_cast<const uint8_t*>(vips_image_get_data(keep->get_image())) : nullptr;
        for (int y = 0; y < h; ++y) {
            uint8_t* row = frame.data[plane] + qsizetype(y) * frame.linesize[plane];
            if (!matte) {
                std::memset(row, level, size_t(w));
                continue;
            }
            const uint8_t* m = matte + size_t(y) * w;
            for (int x = 0; x < w; ++x) row[x] = uint8_t((row[x] * m[x] + level * (255 - m[x]) + 127) / 255);
        }
    }

    QString m_fileName;
    MovieMatte m_matte;
    std::optional<std::array<uint8_t, 3>> m_fill;
    av::SwsPtr m_scaler;
    QSize m_from, m_to;
    std::vector<uint8_t> m_rgb;
};

}  // namespace

QString VideoChromaKeyConfig::rawValue(Background background) {
    return backgroundLabels().value(int(background));
}

std::optional<VideoChromaKeyConfig::Background> VideoChromaKeyConfig::backgroundFromRaw(const QString& raw) {
    const qsizetype i = backgroundLabels().indexOf(raw);
    if (i < 0) return std::nullopt;
    return Background(i);
}

std::optional<QColor> VideoChromaKeyConfig::fillColour(Background background) {
    switch (background) {
        case Background::blur:
            return std::nullopt;
        case Background::green:
            return QColor::fromRgbF(0, 0.8f, 0.1f);
        case Background::black:
            return QColor::fromRgbF(0, 0, 0);
        case Background::white:
            return QColor::fromRgbF(1, 1, 1);
    }
    return std::nullopt;
}

void VideoChromaKeyConfig::setBackgroundRaw(const QString& raw) {
    const auto b = backgroundFromRaw(raw);
    if (!b || *b == background) return;
    background = *b;
    Q_EMIT changed();
}

QVariantList VideoChromaKeyConfig::backgroundOptions() {
    QVariantList options;
    for (const QString& label : backgroundLabels())
        options << QVariantMap{{QStringLiteral("value"), label}, {QStringLiteral("label"), label}};
    return options;
}

ZINTU_OPERATION(VideoChromaKeyOperation){
    .id = QStringLiteral("video.chroma-key"),
    .title = QStringLiteral("Replace Background"),
    .icon = QStringLiteral("person.and.background.dotted"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("chroma key"), QStringLiteral("green screen"),
                 QStringLiteral("remove background video"), QStringLiteral("person segmentation"),
                 QStringLiteral("background replace")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoChromaKeyConfigView"),
};

FileResult VideoChromaKeyOperation::process(const InputFile& input, const VideoChromaKeyConfig& config,
                                            OperationContext& context) {
    context.throwIfCancelled();
    // Made on this worker before anything is decoded: a detector that cannot be loaded fails the
    // file here.
    Keyer keyer(VideoChromaKeyConfig::fillColour(config.background), input.fileName());
    VideoStage stage;
    stage.perFrameThenAside = [&keyer](AVFrame& frame, double seconds) { return keyer.key(frame, seconds); };
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    return exportVideoFile(input, context, QStringLiteral("keyed"), request,
                           QStringLiteral("Replaced background in ") + input.fileName(), stage);
}

}  // namespace zintu
