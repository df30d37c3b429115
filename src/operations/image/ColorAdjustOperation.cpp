/*
 * Applies seven colour settings to each picture, in one fixed chain shared by the live preview and
 * the actual run. The config holds the values the view edits; settings copies them into a plain
 * struct, and apply works from that alone. process streams the picture through apply and writes
 * the result in the manner of its input.
 */
#include "operations/image/ColorAdjustOperation.h"

#include "framework/OperationError.h"
#include "imageio/ColorAdjustments.h"

using vips::VImage;

namespace zintu {

ColorAdjustSettings ColorAdjustConfig::settings() const {
    // Filled by position, so the order here must match the order of the fields in
    // ColorAdjustSettings. All are doubles, and a swap would compile unnoticed.
    return {brightness, contrast, saturation, exposure, vibrance, temperature, tint};
}

void ColorAdjustConfig::reset() {
    // A default-constructed struct supplies the neutral values. The signal is sent once, after the
    // last assignment, so listeners never see a half-reset config.
    const ColorAdjustSettings neutral;
    brightness = neutral.brightness;
    contrast = neutral.contrast;
    saturation = neutral.saturation;
    exposure = neutral.exposure;
    vibrance = neutral.vibrance;
    temperature = neutral.temperature;
    tint = neutral.tint;
    Q_EMIT changed();
}

std::function<VImage(const VImage&)> ColorAdjustConfig::previewTransform() const {
    // The settings are captured by value: the returned function keeps the values of this moment
    // and does not need the config to stay alive.
    return
        [settings = settings()](const VImage& image) { return ColorAdjustOperation::apply(image, settings); };
}

ZINTU_OPERATION(ColorAdjustOperation){
    .id = QStringLiteral("image.color-adjust"),
    .title = QStringLiteral("Adjust Colors"),
    .icon = QStringLiteral("slider.horizontal.3"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("adjust"), QStringLiteral("color"), QStringLiteral("brightness"),
                 QStringLiteral("contrast"), QStringLiteral("saturation"), QStringLiteral("exposure"),
                 QStringLiteral("white balance")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
    .view = ZINTU_VIEW("ColorAdjustConfigView"),
};

VImage ColorAdjustOperation::apply(const VImage& image, const ColorAdjustSettings& s) {
    WorkingImage working = toWorking(image);
    // working is kept beside the changing colours because fromWorking needs it at the end to
    // return to the picture's own form.
    VImage rgb = working.colour;
    if (s.exposure != 0) rgb = exposureAdjust(rgb, s.exposure);
    rgb = colorControls(rgb, s.brightness, s.contrast, s.saturation);
    if (s.vibrance != 0) rgb = vibranceAdjust(rgb, s.vibrance);
    // Temperature and tint are one step, left out only when both are neutral: 6500 with a tint of
    // 10 still runs it.
    if (!(s.temperature == 6500 && s.tint == 0)) rgb = temperatureAndTint(rgb, s.temperature, s.tint);
    return fromWorking(working, rgb);
}

FileResult ColorAdjustOperation::process(const InputFile& input, const ColorAdjustConfig& config,
                                         OperationContext& context) {
    const ColorAdjustSettings settings = config.settings();
    // Pixel by pixel, so the picture streams through from the decoder to the encoder.
    ImageFrame frame = loadImageFrame(
        input.path(), 0,
        {.access = PixelAccess::streamed, .outputType = input.contentType().mimeName(), .context = &context});
    VImage out;
    try {
        out = apply(frame.image, settings);
    } catch (const vips::VError&) {
        // The libvips error buffer is shared and accumulates, so it is emptied here to keep this
        // message out of a later failure's text.
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("adjust"), QStringLiteral("Render failed"));
    }
    // Stored orientation: the pixels were not turned, so the tag travels unchanged.
    OutputFile output =
        writeLikeInput(input, context, out, frame, frame.properties, QStringLiteral("adjusted"), 0.9);
    context.setStatus(QStringLiteral("Adjusted ") + input.fileName());
    return output;
}

}  // namespace zintu
