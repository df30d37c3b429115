#include "operations/image/AutoEnhanceOperation.h"

#include "framework/OperationError.h"
#include "imageio/ColorAdjustments.h"
#include "imageio/ImageRewrite.h"

#include <cmath>

using vips::VImage;

namespace zintu {

namespace {

// The analysis looks at a picture of at most this many pixels on its longer side.
constexpr int kAnalysisSide = 512;

// The thresholds below which a step is left out, so a good photo comes out as it went in.
constexpr double kLevelsWhiteTarget = 0.96;  // the 99.5th percentile of luma should reach this
constexpr double kLevelsBlackTarget = 0.02;  // and the 0.5th come down to this
constexpr double kLevelsMinimumGain = 1.06;
constexpr double kLevelsMinimumLift = 0.08;
constexpr double kMaxGain = 3.0;
constexpr double kMidTarget = 0.45;  // mean luma after levels
constexpr double kMidTolerance = 0.12;
constexpr double kDullSaturation = 0.12;  // mean chroma below this is lifted

double percentile(const VImage& values, double percent) {
    // 1024 bins over 0...1.
    const VImage bins = (values * 1023.0).round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_USHORT);
    return double(bins.percent(percent)) / 1023.0;
}

}  // namespace

ZINTU_OPERATION(AutoEnhanceOperation){
    .id = QStringLiteral("image.auto-enhance"),
    .title = QStringLiteral("Auto-Enhance"),
    .icon = QStringLiteral("wand.and.stars"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("auto enhance"), QStringLiteral("enhance"), QStringLiteral("auto adjust"),
                 QStringLiteral("improve"), QStringLiteral("magic")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

QList<AutoEnhanceOperation::Step> AutoEnhanceOperation::analyse(const VImage& image) {
    const double scale = double(kAnalysisSide) / std::max(image.width(), image.height());
    const VImage small = scale < 1.0 ? image.resize(scale) : image;
    const WorkingImage working = toWorking(small);
    const VImage y = luma(working.colour);
    QList<Step> chain;

    // Levels: stretch the tones so the brightest and darkest fractions reach white and black.
    const double white = std::max(percentile(y, 99.5), 1e-3);
    const double black = percentile(y, 0.5);
    double lo = 0, hi = 1;
    if (kLevelsWhiteTarget / white >= kLevelsMinimumGain)
        hi = std::max(white / kLevelsWhiteTarget, 1.0 / kMaxGain);
    if (black - kLevelsBlackTarget >= kLevelsMinimumLift) lo = black - kLevelsBlackTarget;
    if (lo >= hi - 0.05) lo = 0;
    if (lo > 0 || hi < 1) chain.append({Step::Kind::levels, lo, hi});

    // Tone curve: a gamma that brings the mean of the levelled tones near the middle.
    const VImage levelled = (y - lo) / (hi - lo);
    const double mean = std::clamp(levelled.avg(), 1e-3, 0.999);
    if (std::abs(mean - kMidTarget) > kMidTolerance) {
        const double gamma = std::clamp(std::log(kMidTarget) / std::log(mean), 0.5, 1.6);
        chain.append({Step::Kind::toneCurve, gamma, 0});
    }

    // Vibrance: only for dull pictures.
    const VImage rgb = working.colour;
    const VImage r = rgb.extract_band(0), g = rgb.extract_band(1), b = rgb.extract_band(2);
    const VImage mx = (r > g).ifthenelse(r, g), mn = (r < g).ifthenelse(r, g);
    const VImage chroma = (mx > b).ifthenelse(mx, b) - (mn < b).ifthenelse(mn, b);
    const double saturation = chroma.avg();
    if (saturation < kDullSaturation)
        chain.append({Step::Kind::vibrance, std::min(0.5, (kDullSaturation - saturation) * 4), 0});
    return chain;
}

VImage AutoEnhanceOperation::apply(const VImage& image, const QList<Step>& chain) {
    WorkingImage working = toWorking(image);
    VImage rgb = working.colour;
    for (const Step& step : chain) {
        switch (step.kind) {
            case Step::Kind::levels:
                rgb = (rgb - step.a) / (step.b - step.a);
                break;
            case Step::Kind::toneCurve: {
                // Applied to luma and carried to the colours by ratio, so hues stay.
                const VImage y = luma(rgb);
                const VImage safe = (y > 1e-4).ifthenelse(y, 1e-4);
                const VImage curved = safe.pow(step.a);
                rgb = rgb * (curved / safe);
                break;
            }
            case Step::Kind::vibrance:
                rgb = vibranceAdjust(rgb, step.a);
                break;
        }
    }
    return fromWorking(working, rgb);
}

FileResult AutoEnhanceOperation::process(const InputFile& input, OperationContext& context) {
    // Analysed and adjusted in its stored orientation; the tag travels unchanged.
    ImageFrame frame = loadImageFrame(
        input.path(), 0,
        {.access = PixelAccess::whole, .outputType = input.contentType().mimeName(), .context = &context});
    VImage out;
    try {
        out = apply(frame.image, analyse(frame.image));
    } catch (const vips::VError&) {
        vips_error_clear();
        throw OperationError::engineFailed(QStringLiteral("enhance"), QStringLiteral("Render failed"));
    }
    OutputFile output =
        writeLikeInput(input, context, out, frame, frame.properties, QStringLiteral("enhanced"), 0.9);
    context.setStatus(QStringLiteral("Enhanced ") + input.fileName());
    return output;
}

}  // namespace zintu
