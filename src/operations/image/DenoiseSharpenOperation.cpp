/*
 * Softens noise and sharpens edges by splitting an image into a blurred base and the detail left
 * over, then scaling that detail. process loads one frame, runs apply on it and writes the result;
 * previewTransform wraps the same apply, so the preview and the written file share their
 * arithmetic. apply reduces noise before it sharpens, because sharpening first would amplify the
 * noise and lift it over the threshold.
 */
#include "operations/image/DenoiseSharpenOperation.h"

#include "framework/OperationError.h"
#include "imageio/ColorAdjustments.h"

using vips::VImage;

namespace zintu {

namespace {

VImage blurred(const VImage& image, double sigma) {
    // An integer mask would round the weights, and that error would show up in the small
    // differences taken from the blur.
    return image.gaussblur(sigma, VImage::option()->set("precision", VIPS_PRECISION_FLOAT));
}

}  // namespace

std::function<VImage(const VImage&)> DenoiseSharpenConfig::previewTransform() const {
    // Both values are copied into the lambda, so it neither depends on the config object's
    // lifetime nor sees later edits.
    return [denoise = denoise, sharpen = sharpen](const VImage& image) {
        return DenoiseSharpenOperation::apply(image, denoise, sharpen);
    };
}

ZINTU_OPERATION(DenoiseSharpenOperation){
    .id = QStringLiteral("image.denoise-sharpen"),
    .title = QStringLiteral("Denoise / Sharpen"),
    .icon = QStringLiteral("camera.filters"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("denoise"), QStringLiteral("sharpen"), QStringLiteral("noise reduction"),
                 QStringLiteral("unsharp")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("DenoiseSharpenConfigView"),
};

VImage DenoiseSharpenOperation::reduceNoise(const VImage& rgb, double noiseLevel, double sharpness) {
    const VImage smooth = blurred(rgb, 1.5);
    const VImage detail = rgb - smooth;
    // How much of a pixel's detail is structure: none below the noise level, all of it at twice
    // the level, smoothly between.
    // Judged on the local average of the detail's size: scattered noise stays small, an edge does not.
    const VImage strength = blurred(luma(detail).abs(), 1.0);
    // At noiseLevel 0.02 a strength of 0.03 gives t = 0.5 and kept = 0.25 * 2 = 0.5; with
    // sharpness 0.4 the detail is scaled by 0.7. noiseLevel is a divisor and must be above zero,
    // which apply ensures.
    const VImage t = ((strength - noiseLevel) / noiseLevel);
    const VImage clamped = (t < 0).ifthenelse(0.0, (t > 1).ifthenelse(1.0, t));
    const VImage kept = clamped * clamped * (clamped * -2.0 + 3.0);
    return smooth + detail * (kept * (1.0 + sharpness));
}

VImage DenoiseSharpenOperation::apply(const VImage& image, double denoise, double sharpen) {
    WorkingImage working = toWorking(image);
    VImage rgb = working.colour;
    if (denoise > 0) rgb = reduceNoise(rgb, denoise * 0.05, 0.4);
    if (sharpen > 0) rgb = rgb + (rgb - blurred(rgb, 2.5)) * sharpen;
    return fromWorking(working, rgb);
}

FileResult DenoiseSharpenOperation::process(const InputFile& input, const DenoiseSharpenConfig& config,
                                            OperationContext& context) {
    const double denoise = config.denoise, sharpen = config.sharpen;
    ImageFrame frame = loadImageFrame(
        input.path(), 0,
        {.access = PixelAccess::whole, .outputType = input.contentType().mimeName(), .context = &context});
    VImage out;
    try {
        out = apply(frame.image, denoise, sharpen);
    } catch (const vips::VError&) {
        // libvips gathers its messages in a shared buffer; clearing it keeps this failure's text
        // out of a later one.
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("sharpen"), QStringLiteral("Render failed"));
    }
    OutputFile output =
        writeLikeInput(input, context, out, frame, frame.properties, QStringLiteral("sharpened"), 0.9);
    context.setStatus(QStringLiteral("Processed ") + input.fileName());
    return output;
}

}  // namespace zintu
