/*
 * Crops, resizes and rotates or flips movies by building FFmpeg filter strings, which
 * exportVideoFile applies while encoding H.264 in MP4 with the audio kept. Crop and resize first
 * measure the upright picture, round it to whole pixels and compute an even output size from that.
 * Their offsets count from the lower-left corner, while FFmpeg's filters count from the top, so
 * the vertical offset is turned over when the string is built. Rotate and flip need no
 * measurements. The configs translate between the view's labels and enum values, using those
 * values as table indexes.
 */
#include "operations/video/VideoGeometryOperations.h"

#include "operations/video/VideoCommon.h"

#include <QVariantMap>

#include <cmath>

namespace zintu {

namespace {

QVariantList optionsOf(const QStringList& raws) {
    QVariantList options;
    for (const QString& raw : raws)
        options << QVariantMap{{QStringLiteral("value"), raw}, {QStringLiteral("label"), raw}};
    return options;
}

// Whole pixels of the upright picture; a size a header cannot back is refused before any work.
QSize wholeSize(QSizeF display) {
    const double w = std::round(display.width()), h = std::round(display.height());
    // The test is a negated "all in range" so that NaN, which fails any comparison, is refused as
    // well. A side of 0.4 rounds to 0 and is refused too.
    if (!(w >= 1 && h >= 1 && w <= 65536 && h <= 65536))
        throw OperationError::unsupportedInput(QStringLiteral("The video's frame size is not usable."));
    return QSize(int(w), int(h));
}

}  // namespace

// Finds the largest centred rectangle of the wanted aspect (width over height). The full width is
// used if the height it calls for fits, otherwise the full height. For 1080x1920 at 16:9, tall is
// 607.5, so the result is 1080x608 at x 0, y 656.
VideoCropGeometry videoCropGeometry(QSizeF display, double aspect) {
    const double W = display.width(), H = display.height();
    double cw, ch;
    const double tall = W / aspect;
    if (H >= tall) {
        cw = W;
        ch = tall;
    } else {
        cw = aspect * H;
        ch = H;
    }
    VideoCropGeometry g;
    // Halving, rounding and doubling gives the nearest even number, as 4:2:0 video needs. This can
    // exceed the picture by a pixel: a width of 853 becomes 854, and keepRectangleFilter pads the
    // difference.
    g.outWidth = 2 * int(std::round(cw / 2));
    g.outHeight = 2 * int(std::round(ch / 2));
    g.x = std::round((W - cw) / 2);
    g.y = std::round((H - ch) / 2);
    return g;
}

// Cuts a rectangle out of the picture, with y measured up from the bottom edge, and pads whatever
// part lies outside so that the result is exactly width by height. A 480x853 picture asked for
// 480x854 at 0,0 gives "crop=480:853:0:0,pad=480:854:0:1", with the spare row on top.
QString keepRectangleFilter(QSize picture, double x, double y, int width, int height) {
    const int W = picture.width(), H = picture.height();
    const int x0 = std::clamp(int(x), 0, W), x1 = std::clamp(int(x) + width, 0, W);
    const int y0 = std::clamp(int(y), 0, H), y1 = std::clamp(int(y) + height, 0, H);
    // At least one pixel is kept, since a crop of zero width or height is not valid.
    const int keptW = std::max(1, x1 - x0), keptH = std::max(1, y1 - y0);
    QString f = QStringLiteral("crop=%1:%2:%3:%4").arg(keptW).arg(keptH).arg(x0).arg(H - y1);
    if (keptW != width || keptH != height)
        f += QStringLiteral(",pad=%1:%2:%3:%4")
                 .arg(width)
                 .arg(height)
                 .arg(x0 - int(x))
                 .arg(height - (y1 - int(y)));
    return f;
}

// Sets the order of the options and also what setRatioRaw can match; a ratio left out here cannot
// be chosen.
QList<VideoCropConfig::Ratio> VideoCropConfig::allRatios() {
    return {Ratio::square, Ratio::landscape, Ratio::portrait, Ratio::fourFive, Ratio::fourThree};
}

QString VideoCropConfig::rawValue(Ratio ratio) {
    static const char* const labels[] = {"1:1", "16:9", "9:16", "4:5", "4:3"};
    // The enum's value is the index, so this table and the one in aspect must both follow the
    // enum's order.
    return QString::fromLatin1(labels[int(ratio)]);
}

double VideoCropConfig::aspect(Ratio ratio) {
    static const double aspects[] = {1.0, 16.0 / 9.0, 0.5625, 0.8, 4.0 / 3.0};
    return aspects[int(ratio)];
}

void VideoCropConfig::setRatioRaw(const QString& raw) {
    for (Ratio r : allRatios()) {
        if (rawValue(r) != raw || r == ratio) continue;
        ratio = r;
        Q_EMIT changed();
    }
}

QVariantList VideoCropConfig::ratioOptions() {
    QStringList raws;
    for (Ratio r : allRatios()) raws << rawValue(r);
    return optionsOf(raws);
}

ZINTU_OPERATION(VideoCropOperation){
    .id = QStringLiteral("video.crop"),
    .title = QStringLiteral("Crop Video"),
    .icon = QStringLiteral("crop"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("crop video"), QStringLiteral("aspect ratio"),
                 QStringLiteral("vertical video"), QStringLiteral("square video"), QStringLiteral("reframe")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoCropConfigView"),
};

FileResult VideoCropOperation::process(const InputFile& input, const VideoCropConfig& config,
                                       OperationContext& context) {
    const QSize picture = wholeSize(orientedVideoSize(input.path()));
    const QString label = VideoCropConfig::rawValue(config.ratio);
    // Uses the rounded size, not the measured one, so the rectangle and the filter agree on where
    // the edges are.
    const VideoCropGeometry g = videoCropGeometry(QSizeF(picture), VideoCropConfig::aspect(config.ratio));
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    VideoStage stage;
    stage.filter = keepRectangleFilter(picture, g.x, g.y, g.outWidth, g.outHeight);
    return exportVideoFile(input, context, QStringLiteral("cropped, ") + label, request,
                           QStringLiteral("Cropped ") + input.fileName() + QStringLiteral(" → ") + label,
                           stage);
}

// Scales down until the longer side fits longSide, and never up to reach it. Odd results lose a
// pixel: 1920x800 at 1280 gives 1280x533, then 1280x532. A 1279x719 picture is not scaled but
// still becomes 1278x718.
QSize videoResolutionSize(QSizeF display, double longSide) {
    const double W = display.width(), H = display.height();
    const double longer = std::max(W, H);
    const double s = longer > longSide ? longSide / longer : 1.0;
    int w = int(std::round(s * W)), h = int(std::round(s * H));
    if (w % 2) --w;
    if (h % 2) --h;
    // A very thin picture could otherwise reach zero: 4000x3 at 854 rounds to a height of 1, drops
    // to 0 and is raised to 2.
    return QSize(std::max(w, 2), std::max(h, 2));
}

QList<VideoResolutionConfig::Preset> VideoResolutionConfig::allPresets() {
    return {Preset::p2160, Preset::p1440, Preset::p1080, Preset::p720, Preset::p480};
}

QString VideoResolutionConfig::rawValue(Preset preset) {
    static const char* const labels[] = {"4K", "1440p", "1080p", "720p", "480p"};
    return QString::fromLatin1(labels[int(preset)]);
}

double VideoResolutionConfig::longSide(Preset preset) {
    // Limits for the longer side, whichever way the picture stands, so 1080p turns 2160x3840 into
    // 1080x1920.
    static const double sides[] = {3840, 2560, 1920, 1280, 854};
    return sides[int(preset)];
}

void VideoResolutionConfig::setPresetRaw(const QString& raw) {
    for (Preset p : allPresets()) {
        if (rawValue(p) != raw || p == preset) continue;
        preset = p;
        Q_EMIT changed();
    }
}

QVariantList VideoResolutionConfig::presetOptions() {
    QStringList raws;
    for (Preset p : allPresets()) raws << rawValue(p);
    return optionsOf(raws);
}

ZINTU_OPERATION(VideoResolutionOperation){
    .id = QStringLiteral("video.resolution"),
    .title = QStringLiteral("Resize Video"),
    .icon = QStringLiteral("arrow.down.right.and.arrow.up.left"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("resize video"), QStringLiteral("resolution"), QStringLiteral("scale video"),
                 QStringLiteral("1080p"), QStringLiteral("720p"), QStringLiteral("4k"),
                 QStringLiteral("downscale")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoResolutionConfigView"),
};

FileResult VideoResolutionOperation::process(const InputFile& input, const VideoResolutionConfig& config,
                                             OperationContext& context) {
    const QSize picture = wholeSize(orientedVideoSize(input.path()));
    const QSize out = videoResolutionSize(QSizeF(picture), VideoResolutionConfig::longSide(config.preset));
    // The picture keeps its aspect and fits the frame, against its lower-left corner.
    const double f = std::min(double(out.width()) / picture.width(), double(out.height()) / picture.height());
    // Clamping to the frame matters because pad cannot make a picture smaller. For 1920x800 in a
    // 1280x532 frame, f is 0.665, so the picture is 1277x532 and three columns are padded on the
    // right.
    const int sw = std::clamp(int(std::round(picture.width() * f)), 1, out.width());
    const int sh = std::clamp(int(std::round(picture.height() * f)), 1, out.height());
    VideoStage stage;
    stage.filter = QStringLiteral("scale=%1:%2").arg(sw).arg(sh);
    // Skipped on an exact fit. The vertical offset is all the spare height, which puts the padding
    // above: 800x1920 in 532x1280 scales to 532x1277 and gets an offset of 3.
    if (sw != out.width() || sh != out.height())
        stage.filter +=
            QStringLiteral(",pad=%1:%2:0:%3").arg(out.width()).arg(out.height()).arg(out.height() - sh);
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    const QString label = VideoResolutionConfig::rawValue(config.preset);
    // The message gives the real output size, which can differ from the preset: a 1280x720 movie
    // stays that size under 4K.
    return exportVideoFile(input, context, QStringLiteral("resized, ") + label, request,
                           QStringLiteral("Resized ") + input.fileName() + QStringLiteral(" → ") +
                               QString::number(out.width()) + QStringLiteral("×") +
                               QString::number(out.height()),
                           stage);
}

QString VideoRotateFlipConfig::rawValue(Rotation rotation) {
    static const char* const labels[] = {"0°", "90°", "180°", "270°"};
    // Read as UTF-8 because the degree sign takes two bytes there; Latin-1 would make two
    // characters of it and setRotationRaw would no longer match.
    return QString::fromUtf8(labels[int(rotation)]);
}

QString VideoRotateFlipConfig::rawValue(Flip flip) {
    static const char* const labels[] = {"None", "↔", "↕"};
    return QString::fromUtf8(labels[int(flip)]);
}

void VideoRotateFlipConfig::setRotationRaw(const QString& raw) {
    for (Rotation r : {Rotation::none, Rotation::cw, Rotation::flip180, Rotation::ccw}) {
        if (rawValue(r) != raw || r == rotation) continue;
        rotation = r;
        Q_EMIT changed();
    }
}

void VideoRotateFlipConfig::setFlipRaw(const QString& raw) {
    for (Flip f : {Flip::none, Flip::horizontal, Flip::vertical}) {
        if (rawValue(f) != raw || f == flip) continue;
        flip = f;
        Q_EMIT changed();
    }
}

QVariantList VideoRotateFlipConfig::rotationOptions() {
    QStringList raws;
    for (Rotation r : {Rotation::none, Rotation::cw, Rotation::flip180, Rotation::ccw}) raws << rawValue(r);
    return optionsOf(raws);
}

QVariantList VideoRotateFlipConfig::flipOptions() {
    QStringList raws;
    for (Flip f : {Flip::none, Flip::horizontal, Flip::vertical}) raws << rawValue(f);
    return optionsOf(raws);
}

// The flip goes before the rotation, and the order matters: mirroring and then turning a quarter
// differs from turning and then mirroring. Horizontal with cw gives "hflip,transpose=clock". With
// neither chosen the string is empty.
QString VideoRotateFlipConfig::filter() const {
    QStringList parts;
    if (flip == Flip::horizontal) parts << QStringLiteral("hflip");
    if (flip == Flip::vertical) parts << QStringLiteral("vflip");
    if (rotation == Rotation::cw) parts << QStringLiteral("transpose=clock");
    // A half turn equals mirroring both ways, and unlike the transposes it leaves width and height
    // unswapped.
    if (rotation == Rotation::flip180) parts << QStringLiteral("hflip,vflip");
    if (rotation == Rotation::ccw) parts << QStringLiteral("transpose=cclock");
    return parts.join(u',');
}

ZINTU_OPERATION(VideoRotateFlipOperation){
    .id = QStringLiteral("video.rotate-flip"),
    .title = QStringLiteral("Rotate / Flip Video"),
    .icon = QStringLiteral("rotate.right"),
    .category = OperationCategory::video,
    .keywords = {QStringLiteral("rotate video"), QStringLiteral("flip video"), QStringLiteral("mirror video"),
                 QStringLiteral("turn video")},
    .accepts = {.kinds = videoKinds()},
    .view = ZINTU_VIEW("VideoRotateFlipConfigView"),
};

FileResult VideoRotateFlipOperation::process(const InputFile& input, const VideoRotateFlipConfig& config,
                                             OperationContext& context) {
    VideoExportRequest request;
    request.codec = VideoCodec::h264;
    request.audio = AudioMode::keep();
    request.container = VideoContainer::mp4;
    VideoStage stage;
    stage.filter = config.filter();
    return exportVideoFile(input, context, QStringLiteral("rotated"), request,
                           QStringLiteral("Rotated ") + input.fileName(), stage);
}

}  // namespace zintu
