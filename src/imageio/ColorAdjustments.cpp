/*
 * Converts a decoded picture into float colour, adjusts it, and converts it back to 8 bits in the
 * colour model it came in. toWorking records in WorkingImage what the return trip needs, so
 * fromWorking must get that same struct together with the adjusted colour. The adjustments in
 * between take and return encoded values and can be chained; exposure and white point go to linear
 * light and back inside themselves. Alpha bypasses the adjustments. The image calls mostly build
 * libvips pipelines, whose pixels are computed when the result is read.
 */
#include "imageio/ColorAdjustments.h"

#include "imageio/ImageIO.h"

#include <cmath>

using vips::VImage;

namespace zintu {

namespace {

using Matrix = std::array<double, 9>;

// Row-major product, summed into a zeroed matrix. The right-hand factor acts on a colour first, so
// swapping the arguments changes the result.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix m{};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) m[size_t(r * 3 + c)] += a[size_t(r * 3 + k)] * b[size_t(k * 3 + c)];
    return m;
}

std::array<double, 3> times(const Matrix& m, const std::array<double, 3>& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

constexpr Matrix kRgbToXyz{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                           0.0721750, 0.0193339, 0.1191920, 0.9503041};
constexpr Matrix kXyzToRgb{3.2404542, -1.5371385, -0.4985314, -0.9692660, 1.8760108,
                           0.0415560, 0.0556434,  -0.2040259, 1.0572252};
constexpr Matrix kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
constexpr Matrix kBradfordInverse{0.9869929, -0.1470543, 0.1599627, 0.4323053, 0.5183603,
                                  0.0492912, -0.0085287, 0.0400428, 0.9684867};

// Krystek's Planckian locus in CIE 1960 uv, 1000 K to 15000 K.
std::array<double, 2> planckUv(double t) {
    const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) /
                     (1.0 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
    const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) /
                     (1.0 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
    return {u, v};
}

// XYZ of a white with Y fixed at 1. The locus has no closed normal here, so its direction is taken
// from the points one kelvin either side and turned by 90 degrees. Temperatures outside 1000 to
// 15000 are clamped, to stay within the range of the fit.
std::array<double, 3> whiteXyz(double temperature, double tint) {
    const double t = std::clamp(temperature, 1000.0, 15000.0);
    const auto [u, v] = planckUv(t);
    const auto [u1, v1] = planckUv(t - 1.0);
    const auto [u2, v2] = planckUv(t + 1.0);
    // The normal to the locus pointing towards green (larger v).
    double nu = -(v2 - v1), nv = u2 - u1;
    const double length = std::hypot(nu, nv);
    nu /= length;
    nv /= length;
    // Along the locus u falls as temperature rises, which leaves the raw normal pointing to
    // smaller v; without the flip a positive tint would go towards magenta. A tint of 10 then
    // moves the point by 0.002.
    if (nv < 0) nu = -nu, nv = -nv;
    const double d = tint * 0.0002;
    const double uu = u + nu * d, vv = v + nv * d;
    // CIE 1960 uv back to xy chromaticity, then to XYZ.
    const double denominator = 2.0 * uu - 8.0 * vv + 4.0;
    const double x = 3.0 * uu / denominator, y = 2.0 * vv / denominator;
    return {x / y, 1.0, (1.0 - x - y) / y};
}

VImage matrixImage(const Matrix& m) {
    return VImage::new_matrixv(3, 3, m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]);
}

VImage larger(const VImage& a, const VImage& b) { return (a > b).ifthenelse(a, b); }
VImage smaller(const VImage& a, const VImage& b) { return (a < b).ifthenelse(a, b); }

}  // namespace

WorkingImage toWorking(const VImage& input) {
    WorkingImage working;
    VImage image = input;
    const bool hasAlpha = vips_image_hasalpha(image.get_image());
    // CMYK is settled before the bands are counted: its fourth band is ink, and only a band after
    // it can be alpha.
    working.cmyk = image.interpretation() == VIPS_INTERPRETATION_CMYK && image.bands() >= 4;
    const int colourBands = working.cmyk ? 4 : image.bands() - (hasAlpha ? 1 : 0);
    const auto scale = [](const VImage& bands) {
        switch (bands.format()) {
            case VIPS_FORMAT_UCHAR:
                return bands.cast(VIPS_FORMAT_FLOAT) / 255.0;
            case VIPS_FORMAT_USHORT:
                return bands.cast(VIPS_FORMAT_FLOAT) / 65535.0;
            case VIPS_FORMAT_FLOAT:
            case VIPS_FORMAT_DOUBLE:
                return bands.cast(VIPS_FORMAT_FLOAT);
            default:
                return bands.cast(VIPS_FORMAT_FLOAT) / 255.0;
        }
    };
    if (hasAlpha && image.bands() > colourBands) working.alpha = scale(image.extract_band(colourBands));
    VImage colour = image.extract_band(0, VImage::option()->set("n", colourBands));
    if (working.cmyk) {
        // Kept before the conversion to sRGB, because fromWorking needs the picture's own profile
        // to return to its inks.
        if (colour.get_typeof(VIPS_META_ICC_NAME) == VIPS_TYPE_BLOB) {
            size_t length = 0;
            const void* data = colour.get_blob(VIPS_META_ICC_NAME, &length);
            working.cmykProfile.assign(static_cast<const char*>(data), length);
        }
        // The embedded profile is preferred; the generic "cmyk" one is the fallback.
        colour = colour
                     .icc_import(VImage::option()
                                     ->set("embedded", true)
                                     ->set("input_profile", "cmyk")
                                     ->set("intent", VIPS_INTENT_RELATIVE))
                     .colourspace(VIPS_INTERPRETATION_sRGB);
    } else if (colourBands < 3) {
        working.grey = true;
        const VImage grey = colour.extract_band(0);
        colour = grey.bandjoin(grey).bandjoin(grey);
    }
    // Scaled after the CMYK conversion, so the divisor follows the format of the converted
    // samples, not that of the inks.
    working.colour = scale(colour);
    return working;
}

VImage fromWorking(const WorkingImage& working, const VImage& colour) {
    // Rounding comes before the cast, which would otherwise drop the fraction: 0.999 gives 254.745
    // and must become 255, not 254.
    const auto toByte = [](const VImage& values) {
        return (values * 255.0).round(VIPS_OPERATION_ROUND_RINT).cast(VIPS_FORMAT_UCHAR);
    };
    // The cast clamps: values past black or white are cut once, here.
    VImage out = toByte(colour).copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    if (working.grey) out = out.colourspace(VIPS_INTERPRETATION_B_W);
    if (working.cmyk) {
        VImage lab = out.colourspace(VIPS_INTERPRETATION_LAB);
        if (working.cmykProfile.empty()) {
            out = lab.icc_export(VImage::option()
                                     ->set("output_profile", "cmyk")
                                     ->set("intent", VIPS_INTENT_RELATIVE)
                                     ->set("depth", 8));
            // A picture that came without a profile goes back without one.
            out = out.copy();
            out.remove(VIPS_META_ICC_NAME);
        } else {
            // Metadata may be set only on an image nothing else shares, hence the copy. The export
            // then finds its output profile in this blob.
            lab = lab.copy();
            vips_image_set_blob_copy(lab.get_image(), VIPS_META_ICC_NAME, working.cmykProfile.data(),
                                     working.cmykProfile.size());
            out = lab.icc_export(VImage::option()->set("intent", VIPS_INTENT_RELATIVE)->set("depth", 8));
        }
    }
    // Joined last, so that the colour conversions above see colour bands only.
    if (working.alpha) out = out.bandjoin(toByte(*working.alpha));
    return out;
}

// The curve runs on the magnitude and the sign is put back, since a fractional power of a negative
// value has no real result. Out-of-range colours thus survive the round trip: 0.5 gives about
// 0.214 and -0.5 about -0.214.
VImage srgbToLinear(const VImage& encoded) {
    const VImage a = encoded.abs();
    const VImage curve = (a <= 0.04045).ifthenelse(a / 12.92, ((a + 0.055) / 1.055).pow(2.4));
    return curve * encoded.sign();
}

VImage linearToSrgb(const VImage& linear) {
    const VImage a = linear.abs();
    const VImage curve = (a <= 0.0031308).ifthenelse(a * 12.92, a.pow(1.0 / 2.4) * 1.055 - 0.055);
    return curve * linear.sign();
}

VImage luma(const VImage& rgb) {
    return rgb.extract_band(0) * 0.2126 + rgb.extract_band(1) * 0.7152 + rgb.extract_band(2) * 0.0722;
}

VImage exposureAdjust(const VImage& rgb, double ev) {
    return linearToSrgb(srgbToLinear(rgb) * std::exp2(ev));
}

// Neutral values add no step to the pipeline. The order matters: grey 0.5 with brightness 0.1 and
// contrast 1.2 becomes 0.6, then 0.62; contrast first would give 0.6.
VImage colorControls(const VImage& rgb, double brightness, double contrast, double saturation) {
    VImage out = rgb;
    if (saturation != 1.0) {
        const VImage y = luma(out);
        out = (out - y) * saturation + y;
    }
    if (brightness != 0.0) out = out + brightness;
    if (contrast != 1.0) out = (out - 0.5) * contrast + 0.5;
    return out;
}

VImage vibranceAdjust(const VImage& rgb, double amount) {
    const VImage r = rgb.extract_band(0), g = rgb.extract_band(1), b = rgb.extract_band(2);
    const VImage spread = larger(larger(r, g), b) - smaller(smaller(r, g), b);
    // The product with zero makes a constant 1 of matching size. Unclamped working values can
    // spread further than 1, and without this cap the weight would turn negative and reverse the
    // adjustment.
    const VImage chroma = smaller(spread, spread * 0.0 + 1.0);
    const VImage skin = (r > g) & (g > b);
    const VImage weight = skin.ifthenelse((1.0 - chroma) * 0.5, 1.0 - chroma);
    const VImage y = luma(rgb);
    // For (0.8, 0.6, 0.4) and amount 0.5 the chroma is 0.4, the skin weight 0.3 and the factor
    // 1.15; the same chroma in another hue gets 1.3. Greys stay put, as they equal their luma.
    return (rgb - y) * (weight * amount + 1.0) + y;
}

std::array<double, 9> whitePointMatrix(double temperature, double tint, double targetTemperature,
                                       double targetTint) {
    const auto source = times(kBradford, whiteXyz(temperature, tint));
    const auto target = times(kBradford, whiteXyz(targetTemperature, targetTint));
    // One gain for each Bradford cone response. A source white bluer than the target has the
    // larger third response, so its gain falls below 1 and blue is reduced.
    const Matrix gains{target[0] / source[0], 0, 0, 0, target[1] / source[1], 0, 0, 0, target[2] / source[2]};
    // Read from right to left: linear RGB to XYZ, to cone responses, scaled, and back again. The
    // matrix is therefore valid on linear values only.
    return multiply(kXyzToRgb, multiply(kBradfordInverse, multiply(gains, multiply(kBradford, kRgbToXyz))));
}

VImage temperatureAndTint(const VImage& rgb, double temperature, double tint) {
    return linearToSrgb(srgbToLinear(rgb).recomb(matrixImage(whitePointMatrix(temperature, tint))));
}

}  // namespace zintu
