/*
 * Cuts the largest rectangle of a fixed aspect ratio out of an image, around its middle or around
 * the spot that vips finds most striking. cropRect runs twice in the smart case: first for the
 * size that the search needs, then to place the rectangle at the centre found. Points and
 * rectangles have their origin at the bottom left until the cut itself, where they are flipped to
 * the top-left origin of vips.
 */
#include "operations/image/ImageCropOperation.h"

#include "framework/OperationError.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/ImageSizeLimits.h"

#include <cmath>

using vips::VImage;

namespace zintu {

// The order must match the Ratio enum, because rawValue and fromRawValue convert between the two
// by position. A new ratio needs its entry at the same place in both.
QStringList ImageCropConfig::ratioLabels() {
    return {QStringLiteral("1:1"),  QStringLiteral("4:3"), QStringLiteral("3:2"),
            QStringLiteral("16:9"), QStringLiteral("4:5"), QStringLiteral("9:16")};
}

// The match is exact, including case; a label that isn't in the list gives no value.
std::optional<ImageCropConfig::Ratio> ImageCropConfig::fromRawValue(const QString& raw) {
    const qsizetype index = ratioLabels().indexOf(raw);
    if (index < 0) return std::nullopt;
    return Ratio(index);
}

double ImageCropConfig::value(Ratio ratio) {
    switch (ratio) {
        case Ratio::square:
            return 1.0;
        case Ratio::fourThree:
            return 4.0 / 3.0;
        case Ratio::threeTwo:
            return 1.5;
        case Ratio::sixteenNine:
            return 16.0 / 9.0;
        case Ratio::fourFive:
            return 0.8;
        case Ratio::nineSixteen:
            return 0.5625;
    }
    // Reached only with a number outside the enum, which then counts as a square.
    return 1.0;
}

ZINTU_OPERATION(ImageCropOperation){
    .id = QStringLiteral("image.crop"),
    .title = QStringLiteral("Crop Image"),
    .icon = QStringLiteral("crop"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("crop"), QStringLiteral("aspect ratio"), QStringLiteral("square crop"),
                 QStringLiteral("smart crop")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("ImageCropConfigView"),
};

// The full width is tried first; if the height it needs doesn't fit, the full height is used and
// the width follows from it. In 4000 × 3000 at ratio 1 the height would be 4000, so the result is
// 3000 × 3000. Centred on (3500, 1500), x would be 2000 and is pushed back to 1000.
QRectF ImageCropOperation::cropRect(const QRectF& e, double r, QPointF centre) {
    double w = e.width();
    double h = e.width() / r;
    if (e.height() < h) {
        h = e.height();
        w = h * r;
    }
    double x = centre.x() - w / 2;
    double y = centre.y() - h / 2;
    x = std::min(std::max(x, e.left()), e.left() + e.width() - w);
    y = std::min(std::max(y, e.top()), e.top() + e.height() - h);
    // Integral: the origin rounded down, the far edges rounded up.
    const double x0 = std::floor(x), y0 = std::floor(y);
    // Rounding outwards can add a pixel: 1000 × 701 at 16:9 needs a height of 562.5 from y = 69.25
    // to 631.75, which becomes 69 to 632, or 563 rows.
    const double x1 = std::ceil(x + w), y1 = std::ceil(y + h);
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

// Lets smartcrop choose a cut of the wanted size, then turns the middle of that cut into
// fractions, which the caller scales by the width and height of the image.
std::optional<QPointF> ImageCropOperation::salientCenter(const VImage& upright, QSizeF crop) {
    try {
        // A picture without any variation has nothing that draws the eye.
        if (upright.deviate() < 1e-6) return std::nullopt;
        const int w = std::max(1, int(std::lround(crop.width())));
        const int h = std::max(1, int(std::lround(crop.height())));
        // A cut as large as the picture has no room to move, so there is nothing to search for.
        if (w >= upright.width() && h >= upright.height()) return std::nullopt;
        const VImage cut =
            upright.smartcrop(std::min(w, upright.width()), std::min(h, upright.height()),
                              VImage::option()->set("interesting", VIPS_INTERESTING_ATTENTION));
        // The cut remembers where it came from as a negative offset.
        const double left = -cut.xoffset();
        const double top = -cut.yoffset();
        // For a 3000 × 3000 cut found at left 600 in a 4000 × 3000 image, cx = (600 + 1500) ÷ 4000
        // = 0.525 and cyTop = 0.5. The last step flips the vertical fraction to count from the
        // bottom.
        const double cx = (left + cut.width() / 2.0) / upright.width();
        const double cyTop = (top + cut.height() / 2.0) / upright.height();
        return QPointF(cx, 1.0 - cyTop);
    } catch (const vips::VError&) {
        // vips collects its messages in a shared buffer; clearing it keeps this text out of a
        // later error. The caller then crops around the middle.
        vips_error_clear();
        return std::nullopt;
    }
}

FileResult ImageCropOperation::process(const InputFile& input, const ImageCropConfig& config,
                                       OperationContext& context) {
    // The salient point and the cut each read the whole picture.
    ImageFrame frame =
        loadImageFrame(input.path(), 0, {.outputType = input.contentType().mimeName(), .context = &context});
    const VImage upright = applyOrientation(frame.image, frame.properties.orientation());
    const int W = upright.width(), H = upright.height();
    if (W <= 1 || H <= 1)
        throw imageTooSmall(input.path(), QStringLiteral("crop"), QStringLiteral("crop"), W, H);

    const double r = ImageCropConfig::value(config.ratio);
    const QRectF extent(0, 0, W, H);
    QPointF fractions(0.5, 0.5);
    if (config.smart) {
        // Only the size of this rectangle is used, not its position.
        const QRectF size = cropRect(extent, r, QPointF(W / 2.0, H / 2.0));
        if (const auto salient = salientCenter(upright, size.size())) fractions = *salient;
    }
    const QRectF rect = cropRect(extent, r, QPointF(fractions.x() * W, fractions.y() * H));

    VImage cropped;
    try {
        // The rectangle is measured from the bottom; vips measures from the top.
        const int left = int(rect.x()), width = int(rect.width()), height = int(rect.height());
        // In an image 3000 high, a rectangle at y = 400 with a height of 2000 ends 2400 above the
        // bottom, so its top row is 600.
        const int top = H - (int(rect.y()) + height);
        cropped = upright.extract_area(left, top, width, height);
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("crop"), QStringLiteral("Render failed"));
    }
    // The pixels were turned upright before the cut; the old tag would make a viewer turn them a
    // second time.
    frame.properties.setOrientation(1);
    OutputFile output =
        writeLikeInput(input, context, cropped, frame, frame.properties,
                       QStringLiteral("cropped, ") + ImageCropConfig::rawValue(config.ratio), 0.9);
    context.setStatus(QStringLiteral("Cropped ") + input.fileName());
    return output;
}

}  // namespace zintu
