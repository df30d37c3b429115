/*
 * Frames an image with a coloured margin as thick as a fraction of its shorter side, and can fill
 * the canvas out to a square. One function does the size arithmetic, both for the drawing and for
 * the pixel count handed to rewriteImageFile, so the announced size and the drawn canvas agree.
 * Preview and file output run the same drawing code through the closure that the config builds.
 */
#include "operations/image/ImageBorderOperation.h"

#include "framework/OperationError.h"

using vips::VImage;

namespace zintu {

// The closure holds copies of the three settings instead of a pointer to the config, so later
// edits to the config, or its end, don't reach a transform already handed out.
std::function<VImage(const VImage&)> ImageBorderConfig::previewTransform() const {
    return [thickness = thickness, color = color, pad = padToSquare](const VImage& image) {
        return ImageBorderOperation::applyBorder(image, thickness, color, pad);
    };
}

ZINTU_OPERATION(ImageBorderOperation){
    .id = QStringLiteral("image.border"),
    .title = QStringLiteral("Border / Padding"),
    .icon = QStringLiteral("square.dashed"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("border"), QStringLiteral("padding"), QStringLiteral("pad"),
                 QStringLiteral("pad to square"), QStringLiteral("frame"), QStringLiteral("matte")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("ImageBorderConfigView"),
};

// A 400 × 300 image at thickness 0.05 gets t = 15 and a 430 × 330 canvas, with the image at left
// 15, top 15. Padded to a square the canvas is 430 × 430 and the image sits at left 15, top 65.
ImageBorderOperation::Geometry ImageBorderOperation::borderGeometry(qint64 w, qint64 h, double thickness,
                                                                    bool padToSquare) {
    const double t = roundHalfAway(double(std::min(w, h)) * thickness);
    double W = double(w) + 2 * t, H = double(h) + 2 * t;
    if (padToSquare) W = H = double(std::max(w, h)) + 2 * t;
    // When the spare space is odd, the half is rounded up: the extra column lands left of the
    // image and the extra row below it. A 4 × 3 image squared without a border has dy = 1, so top
    // = 4 − (1 + 3) = 0.
    const double dx = roundHalfAway((W - double(w)) * 0.5);
    const double dy = roundHalfAway((H - double(h)) * 0.5);  // from the bottom
    // The offsets are measured from the bottom left; the image's top is H − (dy + h).
    return {qint64(W), qint64(H), qint64(dx), qint64(H - (dy + double(h)))};
}

VImage ImageBorderOperation::applyBorder(const VImage& input, double thickness, const QColor& color,
                                         bool padToSquare) {
    const Geometry g = borderGeometry(input.width(), input.height(), thickness, padToSquare);
    // The sides are multiplied as doubles, so a huge canvas cannot overflow the integer product.
    // The test has to come before the sizes are narrowed to int for embed. A thickness of −0.5 or
    // less would shrink a side to nothing and ends here too.
    if (g.canvasWidth < 1 || g.canvasHeight < 1 ||
        double(g.canvasWidth) * double(g.canvasHeight) > double(kMaxImagePixels))
        throw vips::VError("border canvas out of range");
    VImage image = input;
    // The colour is an RGB colour: grey and CMYK pictures are framed in RGB.
    const VipsInterpretation space = image.interpretation();
    // Fewer than three bands means grey. 16-bit pictures go to 16-bit RGB, so their depth is kept.
    if (image.bands() < 3 || (space != VIPS_INTERPRETATION_sRGB && space != VIPS_INTERPRETATION_RGB &&
                              space != VIPS_INTERPRETATION_RGB16))
        image = image.colourspace(image.format() == VIPS_FORMAT_USHORT ? VIPS_INTERPRETATION_RGB16
                                                                       : VIPS_INTERPRETATION_sRGB);
    // Read after the conversion above, which may change the format: the colour must be on the same
    // scale as the pixels beside it. Full red is 255 in an 8-bit picture and 65535 in a 16-bit
    // one.
    const double max = image.format() == VIPS_FORMAT_USHORT ? 65535.0 : 255.0;
    const QColor rgb = color.isValid() ? color.toRgb() : QColor(Qt::white);
    const std::vector<double> colour{rgb.redF() * max, rgb.greenF() * max, rgb.blueF() * max};
    // With alpha, the margin is first added fully transparent, then flatten puts the colour behind
    // margin and see-through parts alike and drops the alpha band. The cast keeps the pixel format
    // as it was before flattening.
    if (vips_image_hasalpha(image.get_image())) {
        std::vector<double> clear(size_t(image.bands()), 0.0);
        const VImage placed =
            image.embed(int(g.left), int(g.top), int(g.canvasWidth), int(g.canvasHeight),
                        VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", clear));
        return placed.flatten(VImage::option()->set("background", colour)).cast(image.format());
    }
    return image.embed(int(g.left), int(g.top), int(g.canvasWidth), int(g.canvasHeight),
                       VImage::option()->set("extend", VIPS_EXTEND_BACKGROUND)->set("background", colour));
}

FileResult ImageBorderOperation::process(const InputFile& input, const ImageBorderConfig& config,
                                         OperationContext& context) {
    // The settings are copied into locals so that the outputPixels lambda carries plain values and
    // no reference to the config.
    const auto transform = config.previewTransform();
    const double thickness = config.thickness;
    const bool pad = config.padToSquare;
    return rewriteImageFile(input, context,
                            {.transform = transform,
                             .stage = QStringLiteral("border"),
                             .suffix = QStringLiteral("bordered"),
                             .statusVerb = QStringLiteral("Bordered"),
                             .quality = 0.9,
                             .readsTopToBottom = true,
                             .outputPixels = [thickness, pad](qint64 w, qint64 h) {
                                 const Geometry g = borderGeometry(w, h, thickness, pad);
                                 return g.canvasWidth * g.canvasHeight;
                             }});
}

}  // namespace zintu
