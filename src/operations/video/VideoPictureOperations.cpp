/*
 * Re-encodes videos as H.264 mp4 with changed picture values, keeping the sound. The colour
 * operation describes its change as a filter string built by colorFilter(), while the fade
 * operation works on decoded frames: fadeFactor() maps a frame's time to a factor, and
 * darkenFrame() applies it to the pixels in place. Both hand their stage to exportVideoFile(),
 * which returns the result.
 */
#include "operations/video/VideoPictureOperations.h"

#include "operations/video/VideoCommon.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <cmath>

namespace zintu {

namespace {

void assign(double& field, double value, VideoColorConfig& config) {
    if (field == value) return;
    field = value;
    Q_EMIT config.changed();
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

}  // namespace

void VideoColorConfig::setBrightness(double value) { assign(brightness, value, *this); }
void VideoColorConfig::setContrast(double value) { assign(contrast, value, *this); }
void VideoColorConfig::setSaturation(double value) { assign(saturation, value, *this); }

// Values that are not finite are replaced before clamping, since std::clamp lets NaN through.
// Brightness 0.1, contrast 1.2 and saturation 5 give
// eq=brightness=0.100000:contrast=1.200000:saturation=3.000000.
QString colorFilter(double brightness, double contrast, double saturation) {
    // The filter's own limits; numbers reach it as numbers only.
    const double b = std::clamp(finiteOr(brightness, 0.0), -1.0, 1.0);
    const double c = std::clamp(finiteOr(contrast, 1.0), -1000.0, 1000.0);
    const double s = std::clamp(finiteOr(saturation, 1.0), 0.0, 3.0);
    // Fixed notation with a point in any locale, so neither an exponent nor a decimal comma enters
    // the filter text.
    return QStringLiteral("eq=brightness=%1:contrast=%2:saturation=%3")
        .arg(QString::number(b, 'f', 6), QString::number(c, 'f', 6), QString::number(s, 'f', 6));
}

ZINTU_OPERATION(VideoColorOperation){
    .id = QStringLiteral("video.color"),
    .title = QStringLiteral("Adjust Video Colors"),
    .icon = QStringLiteral("camera.filters"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("video color"), QStringLiteral("video brightness"),
                 QStringLiteral("video contrast"), QStringLiteral("saturation"), QStringLiteral("grade"),
                 QStringLiteral("video filter")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoColorConfigView"),
};

FileResult VideoColorOperation::process(const InputFile& input, const VideoColorConfig& config,
                                        OperationContext& context) {
    VideoStage stage;
    stage.filter = colorFilter(config.brightness, config.contrast, config.saturation);
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    return exportVideoFile(input, context, QStringLiteral("graded"), request,
                           QStringLiteral("Graded ") + input.fileName(), stage);
}

void VideoFadeConfig::setFadeIn(double value) {
    if (value == fadeIn) return;
    fadeIn = value;
    Q_EMIT changed();
}

void VideoFadeConfig::setFadeOut(double value) {
    if (value == fadeOut) return;
    fadeOut = value;
    Q_EMIT changed();
}

// The lower of the two ramps wins where they overlap. In a 10 s clip with fadeIn 2 and fadeOut 4,
// t = 1 gives 0.5, t = 5 gives 1 and t = 8 gives 0.5. A length of 0 turns that fade off and avoids
// a division by zero.
double fadeFactor(double t, double fadeIn, double fadeOut, double duration) {
    double f = (t < fadeIn && fadeIn > 0) ? t / fadeIn : 1.0;
    if (fadeOut > 0 && t > duration - fadeOut) {
        const double g = (duration - t) / fadeOut;
        if (g < f) f = g;
    }
    f = std::min(f, 1.0);
    // A frame stamped past the end makes the fade-out ramp negative; it becomes black.
    if (f < 0 || std::isnan(f)) f = 0;
    return f;
}

void darkenFrame(AVFrame& frame, double f) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    // Packed and RGB formats are left unchanged, since the arithmetic below is for luma and chroma
    // planes.
    if (!desc || (desc->flags & AV_PIX_FMT_FLAG_RGB) || !(desc->flags & AV_PIX_FMT_FLAG_PLANAR)) return;
    const int depth = desc->comp[0].depth;
    const int shift = depth - 8;
    // At 10 bits the shift is 2, so black is 64 and grey 512.
    const int black = 16 << shift, grey = 128 << shift;
    // Limited-range YUV: luma scales about black and chroma about grey, which is RGB × f.
    for (int plane = 0; plane < 3 && plane < desc->nb_components; ++plane) {
        // 8-bit luma 235 at f = 0.5 becomes 16 + 219 × 0.5 = 125.5, stored as 126; chroma 90
        // becomes 109.
        const int origin = plane == 0 ? black : grey;
        // Chroma sizes round up: a frame 5 pixels wide with halved chroma has 3 chroma columns,
        // and rounding down would miss the last.
        const int w = plane == 0 ? frame.width : AV_CEIL_RSHIFT(frame.width, desc->log2_chroma_w);
        const int h = plane == 0 ? frame.height : AV_CEIL_RSHIFT(frame.height, desc->log2_chroma_h);
        for (int y = 0; y < h; ++y) {
            // linesize counts bytes, so the row is found on the byte pointer before the cast to
            // 16-bit samples.
            uint8_t* row = frame.data[plane] + qptrdiff(y) * frame.linesize[plane];
            if (depth <= 8) {
                for (int x = 0; x < w; ++x) row[x] = uint8_t(std::lround(origin + (row[x] - origin) * f));
            } else {
                auto* wide = reinterpret_cast<uint16_t*>(row);
                for (int x = 0; x < w; ++x) wide[x] = uint16_t(std::lround(origin + (wide[x] - origin) * f));
            }
        }
    }
}

ZINTU_OPERATION(VideoFadeOperation){
    .id = QStringLiteral("video.fade"),
    .title = QStringLiteral("Fade Video"),
    .icon = QStringLiteral("circle.lefthalf.filled"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("video fade"), QStringLiteral("fade in"), QStringLiteral("fade out"),
                 QStringLiteral("fade to black")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoFadeConfigView"),
};

FileResult VideoFadeOperation::process(const InputFile& input, const VideoFadeConfig& config,
                                       OperationContext& context) {
    const double fadeIn = config.fadeIn, fadeOut = config.fadeOut;
    const double duration = videoDuration(input.path(), &context).value_or(0.0);
    VideoStage stage;
    stage.perFrame = [=](AVFrame& frame, double t) {
        const double f = fadeFactor(t, fadeIn, fadeOut, duration);
        // Near 1 the change is below one 8-bit step: 0.999 moves white from 235 to 234.78, which
        // rounds back.
        if (f < 0.999) darkenFrame(frame, f);
    };
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    return exportVideoFile(input, context, QStringLiteral("faded"), request,
                           QStringLiteral("Faded ") + input.fileName(), stage);
}

}  // namespace zintu
