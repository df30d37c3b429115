#pragma once

// Colour arithmetic shared by the operations that adjust pictures (colour adjust, denoise and
// sharpen, auto-enhance) and by anything else that needs the same controls. Everything works on
// a "working" picture: three bands of float sRGB-encoded values where 0 is black and 1 is white,
// never clamped between steps, so chained adjustments lose nothing until the final cast.
//
// The formulas where a standard leaves the curve open:
// - colour controls: saturation mixes each pixel with its Rec. 709 luma (0 grey, 1 unchanged,
//   above 1 extrapolated), then brightness adds its value, then contrast maps c to
//   (c − 0.5) × contrast + 0.5; all on the encoded values, as people judge them.
// - exposure: the linear-light values times 2^EV, so EV +1 doubles the light of mid-grey.
// - vibrance: the saturation change of the colour controls with the factor 1 + amount × (1 − C),
//   where C is the pixel's chroma (largest minus smallest component): dull colours move most,
//   vivid ones hardly; skin-like hues (red above green above blue) move half as much.
// - white point: the picture's white is taken to lie on the Planckian locus at the given
//   temperature (Krystek's approximation in CIE 1960 uv), moved across the locus by tint × 0.0002
//   (positive towards green), and adapted with the Bradford transform to the white of (6500 K,
//   0), in linear light. A picture taken to be bluer than 6500 K comes out warmer.

#include <vips/vips8>

#include <array>
#include <optional>
#include <string>

namespace zintu {

// A picture split for adjusting: colour as working values, alpha (0...1) apart.
struct WorkingImage {
    vips::VImage colour;
    std::optional<vips::VImage> alpha;
    bool grey = false;  // the picture had one colour band
    bool cmyk = false;
    std::string cmykProfile;  // the CMYK picture's own profile, empty when it had none
};

// Splits any picture libvips decodes: grey becomes three equal bands, CMYK is converted to sRGB
// through its profile (a generic one when it has none) with the relative colorimetric intent, so
// that the way back lands on the same inks; 16-bit and float samples are scaled to 0...1.
WorkingImage toWorking(const vips::VImage& image);
// Back to 8-bit sRGB (grey, or CMYK, when the picture came as such), clamped and rounded once,
// alpha joined again. The input's metadata (its profile among it) travels with the result.
vips::VImage fromWorking(const WorkingImage& working, const vips::VImage& colour);

vips::VImage srgbToLinear(const vips::VImage& encoded);
vips::VImage linearToSrgb(const vips::VImage& linear);
// One band: 0.2126 R + 0.7152 G + 0.0722 B.
vips::VImage luma(const vips::VImage& rgb);

vips::VImage exposureAdjust(const vips::VImage& rgb, double ev);
vips::VImage colorControls(const vips::VImage& rgb, double brightness, double contrast, double saturation);
vips::VImage vibranceAdjust(const vips::VImage& rgb, double amount);
// The linear-light matrix that adapts white from (temperature, tint) to (targetTemperature,
// targetTint); row-major.
std::array<double, 9> whitePointMatrix(double temperature, double tint, double targetTemperature = 6500,
                                       double targetTint = 0);
vips::VImage temperatureAndTint(const vips::VImage& rgb, double temperature, double tint);

}  // namespace zintu
