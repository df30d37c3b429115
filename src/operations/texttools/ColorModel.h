#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintu::texttools {

// One sRGB colour as typed, every component in 0…1.
struct RGBAColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
};

struct HueColor {
    double hue = 0;  // degrees, 0…<360
    double saturation = 0;
    double value = 0;  // lightness or brightness
};

struct CMYKColor {
    double cyan = 0;
    double magenta = 0;
    double yellow = 0;
    double key = 0;  // percentages
};

struct OKLCHColor {
    double lightness = 0;
    double chroma = 0;
    double hue = 0;
};

// Space separators and the tab only: a line break is part of the text.
std::string_view trimColorSpace(std::string_view text);

// A hex code, rgb()/rgba()/hsl()/hsla() or one of the colour names; nothing for anything else.
std::optional<RGBAColor> parseColor(std::string_view line);
std::vector<std::string> colorTokens(std::string_view arguments);

void hslToRGB(double hue, double saturation, double lightness, double& red, double& green, double& blue);
HueColor rgbToHSL(double red, double green, double blue);
HueColor rgbToHSB(double red, double green, double blue);
CMYKColor rgbToCMYK(double red, double green, double blue);
OKLCHColor rgbToOKLCH(double red, double green, double blue);
double relativeLuminance(double red, double green, double blue);

// "#RRGGBB", and "AA" after it when alpha is below 1; halves round away from zero.
std::string hexString(double red, double green, double blue, double alpha);
// printf's rounding (ties to even on the exact binary value), then trailing zeros trimmed.
std::string formatNumber(double value, int decimals);

}  // namespace zintu::texttools
