/*
 * Draws a text or picture mark over an image with libvips, for the live preview and for the
 * written file alike. The configuration holds the user's choices, settingsOf copies them into a
 * plain struct, and both previewTransform and process hand that struct to applyWatermark. That
 * method scales the mark to the image's width, asks markPlaces where it goes and composites it. A
 * picture mark is read beforehand through loadMarkPicture, either at once or on a background
 * reader. The counter m_choice ties each background read to the choice that started it, so a late
 * result cannot replace a newer one.
 */
#include "operations/image/ImageWatermarkOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "imageio/TextMark.h"
#include "platform/LocalNames.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>

#include <cmath>

using vips::VImage;

namespace zintu {

namespace {

using Kind = ImageWatermarkConfig::Kind;
using Position = ImageWatermarkConfig::Position;

// The list positionFromRawValue searches. A position missing here could still be shown by rawValue
// but could not be set from its string.
constexpr Position kPositions[] = {
    Position::topLeft, Position::top,        Position::topRight, Position::left,        Position::center,
    Position::right,   Position::bottomLeft, Position::bottom,   Position::bottomRight, Position::tiled};

// A picture as 8-bit sRGB with an alpha band.
VImage srgbWithAlpha(const VImage& picture) {
    VImage rgb = convertImageToColorSpace(picture, TargetColourSpace::sRGB);
    // Grey is repeated into three equal bands, and a second band, the alpha, goes last: G A
    // becomes G G G A.
    if (rgb.bands() == 1 || rgb.bands() == 2) {
        const VImage grey = rgb.extract_band(0);
        VImage joined = grey.bandjoin(grey).bandjoin(grey);
        if (rgb.bands() == 2) joined = joined.bandjoin(rgb.extract_band(1));
        rgb = joined;
    }
    if (rgb.format() != VIPS_FORMAT_UCHAR) rgb = rgb.cast(VIPS_FORMAT_UCHAR);
    // Adding 255 to a black image changes its sample format, so the band is cast back to 8 bits
    // before it is joined. Without the cast the join would widen the whole picture.
    if (rgb.bands() == 3)
        rgb = rgb.bandjoin((VImage::black(rgb.width(), rgb.height()) + 255).cast(VIPS_FORMAT_UCHAR));
    // Bands after the fourth are dropped, since applyWatermark counts on exactly three colours and
    // one alpha. The copy only relabels the picture and changes no sample.
    return rgb.extract_band(0, VImage::option()->set("n", 4))
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// RGBA8888 keeps the colours unpremultiplied, which is what the composition expects by default.
// Rows are copied one by one because a QImage has its own line stride, while vips takes the buffer
// as tightly packed.
VImage fromQImage(const QImage& image) {
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    QByteArray packed(qsizetype(rgba.width()) * rgba.height() * 4, Qt::Uninitialized);
    for (int y = 0; y < rgba.height(); ++y)
        std::memcpy(packed.data() + qsizetype(y) * rgba.width() * 4, rgba.constScanLine(y),
                    size_t(rgba.width()) * 4);
    // vips makes its own copy of the pixels, so the local buffer may go when the function returns.
    // The VImage made below takes over the reference and releases it.
    VipsImage* out = vips_image_new_from_memory_copy(packed.constData(), size_t(packed.size()), rgba.width(),
                                                     rgba.height(), 4, VIPS_FORMAT_UCHAR);
    if (!out) throw vips::VError();
    return VImage(out).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

}  // namespace

QString ImageWatermarkConfig::rawValue(Kind kind) {
    return kind == Kind::text ? QStringLiteral("Text") : QStringLiteral("Image");
}

std::optional<ImageWatermarkConfig::Kind> ImageWatermarkConfig::kindFromRawValue(const QString& raw) {
    if (raw == QLatin1String("Text")) return Kind::text;
    if (raw == QLatin1String("Image")) return Kind::image;
    return std::nullopt;
}

QString ImageWatermarkConfig::rawValue(Position position) {
    switch (position) {
        case Position::topLeft:
            return QStringLiteral("↖");
        case Position::top:
            return QStringLiteral("↑");
        case Position::topRight:
            return QStringLiteral("↗");
        case Position::left:
            return QStringLiteral("←");
        case Position::center:
            return QStringLiteral("•");
        case Position::right:
            return QStringLiteral("→");
        case Position::bottomLeft:
            return QStringLiteral("↙");
        case Position::bottom:
            return QStringLiteral("↓");
        case Position::bottomRight:
            return QStringLiteral("↘");
        case Position::tiled:
            return QStringLiteral("Tile");
    }
    return {};
}

// Searches with rawValue itself, so the two directions cannot drift apart. A string that matches
// no position exactly gives nullopt.
std::optional<ImageWatermarkConfig::Position> ImageWatermarkConfig::positionFromRawValue(const QString& raw) {
    for (Position p : kPositions)
        if (rawValue(p) == raw) return p;
    return std::nullopt;
}

// An unknown string or the value already held returns without a signal, so a control that writes
// back what it has just read sets off no further update.
void ImageWatermarkConfig::setKindValue(const QString& raw) {
    const auto kind = kindFromRawValue(raw);
    if (!kind || *kind == markKind) return;
    markKind = *kind;
    Q_EMIT changed();
}

void ImageWatermarkConfig::setPositionValue(const QString& raw) {
    const auto position = positionFromRawValue(raw);
    if (!position || *position == place) return;
    place = *position;
    Q_EMIT changed();
}

namespace {

// Gives nullopt for a file that cannot be read as a picture. vips works lazily, so copy_memory
// forces the decoding here: errors in the pixels fall inside this try block, and later
// compositions need not decode the file again.
std::optional<VImage> loadMarkPicture(const QString& path) {
    try {
        const ImageFrame frame = loadImageFrame(path, 0);
        return srgbWithAlpha(frame.image).copy_memory();
    } catch (const OperationError&) {
    } catch (const vips::VError&) {
        // vips gathers messages in a shared buffer; left there, this one would turn up in the text
        // of a later error.
        vips_error_clear();
    }
    return std::nullopt;
}

}  // namespace

void ImageWatermarkConfig::setWatermarkImageFile(const QString& path) {
    ensureImageIO();
    // A background read still under way becomes stale with the new number. It will then return
    // before clearing m_loading, so the flag has to be cleared here.
    ++m_choice;
    m_loading = false;
    watermarkImage = loadMarkPicture(path);
    m_watermarkName = withEscapedControls(fileNameOf(path));
    Q_EMIT changed();
}

void ImageWatermarkConfig::chooseImage(const QUrl& file) {
    const QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    // An empty URL leaves the earlier choice and its picture as they were.
    if (path.isEmpty()) return;
    const quint64 choice = ++m_choice;
    // The old picture goes at once, so that it is never drawn under the new file's name.
    watermarkImage.reset();
    m_watermarkName = withEscapedControls(fileNameOf(path));
    m_loading = true;
    Q_EMIT changed();
    // The configuration may be destroyed before the read ends. The result is therefore posted to
    // the application object, and this pointer is tested only there, in the queued call, before
    // any member is touched.
    QPointer<ImageWatermarkConfig> self(this);
    m_pictureReader.request([self, path, choice] {
        ensureImageIO();
        std::optional<VImage> picture = loadMarkPicture(path);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, picture = std::move(picture), choice]() mutable {
                // A later choice wins over this one.
                if (!self || choice != self->m_choice) return;
                self->m_loading = false;
                self->watermarkImage = std::move(picture);
                Q_EMIT self->changed();
            },
            Qt::QueuedConnection);
    });
}

// The returned function holds its own copy of the settings and no pointer to the configuration.
// Later edits do not reach it, so each change needs a new transform.
std::function<VImage(const VImage&)> ImageWatermarkConfig::previewTransform() const {
    return [settings = ImageWatermarkOperation::settingsOf(*this)](const VImage& image) {
        return ImageWatermarkOperation::applyWatermark(image, settings);
    };
}

ZINTU_OPERATION(ImageWatermarkOperation){
    .id = QStringLiteral("image.watermark"),
    .title = QStringLiteral("Watermark Image"),
    .icon = QStringLiteral("drop.halffull"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("watermark"), QStringLiteral("stamp"), QStringLiteral("logo"),
                 QStringLiteral("copyright"), QStringLiteral("overlay text")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("ImageWatermarkConfigView"),
};

ImageWatermarkOperation::Settings ImageWatermarkOperation::settingsOf(const ImageWatermarkConfig& config) {
    return {config.markKind, config.text,  config.textColor, config.place,
            config.opacity,  config.scale, config.margin,    config.watermarkImage};
}

// For a 280 × 70 mark at the bottom right of a 1000 × 500 image with margin 0.04, m is 20 and the
// lower-left corner is (700, 20). Turned to a top-left corner that is (700, 410).
QList<QPointF> ImageWatermarkOperation::markPlaces(double w, double h, double mw, double mh,
                                                   Position position, double margin) {
    // Bottom-left origin, as the geometry is stated; turned to top-left corners at the end.
    QList<QPointF> lowerLeft;
    if (position == Position::tiled) {
        // The gap is half the mark's width in both directions. A 280 × 70 mark gives cells of 420
        // × 210, so a 1000 × 500 image gets columns at 0, 420 and 840 and rows at 0, 210 and 420,
        // nine marks in all. Those at the right and top may run over the edge.
        const double cellW = mw + 0.5 * mw, cellH = mh + 0.5 * mw;
        // A cell without size would keep the loops below from ever advancing.
        if (cellW <= 0 || cellH <= 0) return {};
        for (double y = 0; y < h; y += cellH)
            for (double x = 0; x < w; x += cellW) lowerLeft << QPointF(x, y);
    } else {
        // One margin, taken from the shorter side, serves both axes. A centred axis does not use
        // it.
        const double m = margin * std::min(w, h);
        double x = 0, y = 0;
        switch (position) {
            case Position::topLeft:
            case Position::left:
            case Position::bottomLeft:
                x = m;
                break;
            case Position::top:
            case Position::center:
            case Position::bottom:
                x = w / 2 - mw / 2;
                break;
            // The right-hand column; tiled was dealt with above and never gets here.
            default:
                x = w - mw - m;
        }
        switch (position) {
            case Position::topLeft:
            case Position::top:
            case Position::topRight:
                // y grows upwards here, so the top row has the largest y.
                y = h - mh - m;
                break;
            case Position::left:
            case Position::center:
            case Position::right:
                y = h / 2 - mh / 2;
                break;
            default:
                y = m;
        }
        lowerLeft << QPointF(x, y);
    }
    QList<QPointF> places;
    // Turning the axis over also moves the reference from the mark's lower edge to its upper one,
    // hence the extra mh.
    for (const QPointF& p : lowerLeft) places << QPointF(p.x(), h - p.y() - mh);
    return places;
}

VImage ImageWatermarkOperation::applyWatermark(const VImage& input, const Settings& settings) {
    const double w = input.width(), h = input.height();
    std::optional<VImage> mark;
    if (settings.kind == Kind::text) {
        if (const auto bitmap = textMarkImage(settings.text, settings.textColor, h))
            mark = fromQImage(*bitmap);
    } else if (settings.picture) {
        mark = *settings.picture;
    }
    // Also guards the division below against a mark of no width. The input is returned untouched,
    // without any conversion.
    if (!mark || mark->width() <= 0 || settings.scale <= 0) return input;

    // An image 4000 wide with scale 0.28 wants a mark 1120 wide, so an 800-wide mark is resized by
    // 1.4. The height follows by the same factor, and mw and mh stay unrounded for the placing.
    const double s = w * settings.scale / mark->width();
    VImage scaled = mark->resize(s);
    const double mw = mark->width() * s, mh = mark->height() * s;
    // Opacity on the alpha band only: the colours stay.
    scaled =
        scaled.extract_band(0, VImage::option()->set("n", 3))
            .bandjoin(
                (scaled.extract_band(3) * std::clamp(settings.opacity, 0.0, 1.0)).cast(VIPS_FORMAT_UCHAR))
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));

    // The image in RGB with alpha for the composition, then back to its own bands and depth.
    VImage base = input;
    // Remembered before any conversion, because the depth decides the working space, the opaque
    // alpha value and the mark's sample range below.
    const bool sixteen = base.format() == VIPS_FORMAT_USHORT;
    const VipsInterpretation space = base.interpretation();
    const bool rgb =
        base.bands() >= 3 && (space == VIPS_INTERPRETATION_sRGB || space == VIPS_INTERPRETATION_RGB ||
                              space == VIPS_INTERPRETATION_RGB16);
    // Grey, CMYK and other spaces are converted for the blending. Of these only grey is turned
    // back at the end, so a coloured mark on a grey picture comes out grey.
    if (!rgb) base = base.colourspace(sixteen ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB);
    if (!sixteen && base.format() != VIPS_FORMAT_UCHAR) base = base.cast(VIPS_FORMAT_UCHAR);
    const bool hadAlpha = vips_image_hasalpha(base.get_image());
    // An opaque alpha in the base's own depth gives it the same band layout as the mark. It is
    // taken off again after the blending.
    if (!hadAlpha)
        base = base.bandjoin(
            (VImage::black(base.width(), base.height()) + (sixteen ? 65535 : 255)).cast(base.format()));
    // Multiplying by 257 spreads 8 bits over 16 exactly: 255 becomes 65535 and 128 becomes 32896.
    if (sixteen)
        scaled = (scaled.cast(VIPS_FORMAT_USHORT) * 257)
                     .cast(VIPS_FORMAT_USHORT)
                     .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));

    // The base is layer 0 and has no position, so xs and ys stay one entry shorter than layers.
    // The three must grow together in the loop.
    std::vector<VImage> layers{base};
    std::vector<int> xs, ys;
    for (const QPointF& place : markPlaces(w, h, mw, mh, settings.position, settings.margin)) {
        const int x = int(std::lround(place.x())), y = int(std::lround(place.y()));
        // Marks wholly outside add nothing.
        if (x >= int(w) || y >= int(h) || x + scaled.width() <= 0 || y + scaled.height() <= 0) continue;
        layers.push_back(scaled);
        xs.push_back(x);
        ys.push_back(y);
    }
    // Every mark fell outside the image or there was none to place, so the input goes back
    // unconverted.
    if (layers.size() == 1) return input;
    const std::vector<int> modes(layers.size() - 1, VIPS_BLEND_MODE_OVER);
    VImage out = VImage::composite(
        layers, modes,
        VImage::option()->set("x", xs)->set("y", ys)->set(
            "compositing_space", sixteen ? VIPS_INTERPRETATION_RGB16 : VIPS_INTERPRETATION_sRGB));
    out = out.cast(base.format());
    // Removes the last band, which is the alpha added above; a picture that brought its own alpha
    // keeps it.
    if (!hadAlpha) out = out.extract_band(0, VImage::option()->set("n", base.bands() - 1));
    out = out.copy(VImage::option()->set("interpretation", base.interpretation()));
    // A picture that came in grey goes out grey.
    if (!rgb && (space == VIPS_INTERPRETATION_B_W || space == VIPS_INTERPRETATION_GREY16))
        out = out.colourspace(space);
    return out;
}

FileResult ImageWatermarkOperation::process(const InputFile& input, const ImageWatermarkConfig& config,
                                            OperationContext& context) {
    // Copied once and captured by value, so the transform does not refer to the configuration.
    const Settings settings = settingsOf(config);
    return rewriteImageFile(
        input, context,
        {.transform = [settings](const VImage& upright) { return applyWatermark(upright, settings); },
         .stage = QStringLiteral("watermark"),
         .suffix = QStringLiteral("watermarked"),
         .statusVerb = QStringLiteral("Watermarked"),
         .quality = 0.9,
         .readsTopToBottom = false,
         .outputPixels = nullptr});
}

}  // namespace zintu
