/*
 * Turns and mirrors an image by expressing both choices as EXIF orientation codes and letting
 * applyOrientation do the pixel work. process packs the choices into an ImageRewrite;
 * rewriteImageFile then loads the picture, sets it upright, calls the transform back and writes
 * the result.
 */
#include "operations/image/ImageRotateFlipOperation.h"

#include "imageio/ImageRewrite.h"

using vips::VImage;

namespace zintu {

// The entries follow the order of the Rotation enumerators, so entry 3 belongs to ccw90.
QStringList ImageRotateFlipConfig::rotationLabels() {
    return {QStringLiteral("0°"), QStringLiteral("90° ⟳"), QStringLiteral("180°"), QStringLiteral("90° ⟲")};
}

QStringList ImageRotateFlipConfig::flipLabels() {
    return {QStringLiteral("None"), QStringLiteral("Flip ↔"), QStringLiteral("Flip ↕")};
}

int ImageRotateFlipConfig::orientationCode(Rotation rotation) {
    switch (rotation) {
        case Rotation::none:
            return 1;
        case Rotation::cw90:
            // Code 6 marks a picture that needs a quarter turn clockwise to stand upright, so
            // applying it performs that turn; 8 is the counterclockwise counterpart.
            return 6;
        case Rotation::rot180:
            return 3;
        case Rotation::ccw90:
            return 8;
    }
    return 1;
}

int ImageRotateFlipConfig::orientationCode(Flip flip) {
    switch (flip) {
        case Flip::none:
            return 1;
        case Flip::horizontal:
            return 2;
        case Flip::vertical:
            return 4;
    }
    return 1;
}

ZINTU_OPERATION(ImageRotateFlipOperation){
    .id = QStringLiteral("image.rotate-flip"),
    .title = QStringLiteral("Rotate / Flip"),
    .icon = QStringLiteral("rotate.right"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("rotate"), QStringLiteral("flip"), QStringLiteral("turn"),
                 QStringLiteral("mirror"), QStringLiteral("rotate image")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("ImageRotateFlipConfigView"),
};

VImage ImageRotateFlipOperation::rotateAndFlip(const VImage& image, int storedOrientation,
                                               ImageRotateFlipConfig::Rotation rotation,
                                               ImageRotateFlipConfig::Flip flip) {
    VImage out = applyOrientation(image, storedOrientation);
    out = applyOrientation(out, ImageRotateFlipConfig::orientationCode(rotation));
    // The flip acts on the turned picture, so the order matters: after cw90 the top left pixel is
    // at the top right, and a horizontal flip brings it back to the top left. Flipping first would
    // leave it at the bottom right.
    return applyOrientation(out, ImageRotateFlipConfig::orientationCode(flip));
}

FileResult ImageRotateFlipOperation::process(const InputFile& input, const ImageRotateFlipConfig& config,
                                             OperationContext& context) {
    const auto rotation = config.rotation;
    const auto flip = config.flip;
    // The rewrite turns the image upright itself; the transform adds the person's turn and mirror.
    ImageRewrite rewrite;
    rewrite.transform = [rotation, flip](const VImage& upright) {
        // The stored orientation is passed as 1 because `upright` already has it applied; passing
        // the real code would turn the picture twice.
        return rotateAndFlip(upright, 1, rotation, flip);
    };
    rewrite.stage = QStringLiteral("rotate");
    rewrite.suffix = QStringLiteral("rotated");
    rewrite.statusVerb = QStringLiteral("Rotated");
    rewrite.quality = 0.95;
    return rewriteImageFile(input, context, rewrite);
}

}  // namespace zintu
