// The colour values behind the colour tools: reading one line of colour text, the conversions to
// the other notations, and the two number printers.

#include "operations/texttools/ColorModel.h"

#include "textcodec/Utf8.h"

#include <unicode/uchar.h>

#include <locale.h>
#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace zintu::texttools {

namespace {

// Channels as bytes, 0 to 255; parseColor divides them by 255.
struct NamedColor {
    int red, green, blue;
};

// Keys are lower case, so the text must be lowered before the lookup. The struct has no alpha:
// "transparent" is stored as black, and parseColor gives it alpha 0.
const std::map<std::string, NamedColor, std::less<>>& namedColors() {
    static const std::map<std::string, NamedColor, std::less<>> table{
        {"black", {0, 0, 0}},       {"white", {255, 255, 255}},
        {"red", {255, 0, 0}},       {"green", {0, 128, 0}},
        {"lime", {0, 255, 0}},      {"blue", {0, 0, 255}},
        {"yellow", {255, 255, 0}},  {"cyan", {0, 255, 255}},
        {"aqua", {0, 255, 255}},    {"magenta", {255, 0, 255}},
        {"fuchsia", {255, 0, 255}}, {"gray", {128, 128, 128}},
        {"grey", {128, 128, 128}},  {"silver", {192, 192, 192}},
        {"maroon", {128, 0, 0}},    {"olive", {128, 128, 0}},
        {"navy", {0, 0, 128}},      {"teal", {0, 128, 128}},
        {"purple", {128, 0, 128}},  {"orange", {255, 165, 0}},
        {"pink", {255, 192, 203}},  {"rebeccapurple", {102, 51, 153}},
        {"transparent", {0, 0, 0}},
    };
    return table;
}

// The tab is a control character, not a space separator, so it is tested by itself. The Unicode
// category also covers the no-break space.
bool isColorSpace(char32_t c) {
    return c == U'\t' || u_charType(static_cast<UChar32>(c)) == U_SPACE_SEPARATOR;
}

// Gives -1 for a character that is no hex digit, which callers use as the test.
int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Created once and kept for the life of the program, as both number reading and number printing
// borrow it.
locale_t cLocale() {
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", nullptr);
    return locale;
}

// The whole token as a C-locale double; a trailing "%" marks a percentage.
bool readNumber(std::string token, double& value, bool& percent) {
    // The sign is only reported, not applied: "50%" gives 50 with percent set, and the caller
    // divides by 100.
    percent = !token.empty() && token.back() == '%';
    if (percent) token.pop_back();
    // strtod skips leading white space, so it has to be refused here for the whole token to count.
    if (token.empty() || std::isspace(static_cast<unsigned char>(token.front()))) return false;
    char* end = nullptr;
    value = strtod_l(token.c_str(), &end, cLocale());
    // Parsing must reach the end of the token: "12px" stops at the p and fails. "nan" and "inf" do
    // pass, so callers clamp or test for them.
    return end == token.c_str() + token.size();
}

double clampUnit(double v) {
    // Written as a negation because each comparison with NaN is false; "v <= 0" would let NaN
    // through.
    if (!(v > 0)) return 0;  // NaN too
    return v > 1 ? 1 : v;
}

std::optional<RGBAColor> parseHex(std::string_view text) {
    if (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Checked up front so that the digit arithmetic below cannot meet a -1.
    for (const char c : text)
        if (hexDigit(c) < 0) return std::nullopt;
    std::vector<int> bytes;
    if (text.size() == 3 || text.size() == 4) {
        // One digit stands for a doubled pair: a is 10, and 10 * 17 = 170, the value of aa.
        for (const char c : text) bytes.push_back(hexDigit(c) * 17);
    } else if (text.size() == 6 || text.size() == 8) {
        for (std::size_t i = 0; i < text.size(); i += 2)
            bytes.push_back(hexDigit(text[i]) * 16 + hexDigit(text[i + 1]));
    } else {
        return std::nullopt;
    }
    // Only lengths 3, 4, 6 and 8 get here, so there are three or four bytes, the fourth being
    // alpha.
    RGBAColor color{bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0, 1};
    if (bytes.size() == 4) color.alpha = bytes[3] / 255.0;
    return color;
}

// A fourth token that does not read leaves the colour opaque.
double readAlpha(const std::vector<std::string>& tokens) {
    if (tokens.size() < 4) return 1;
    double v = 0;
    bool percent = false;
    if (!readNumber(tokens[3], v, percent)) return 1;
    return clampUnit(percent ? v / 100 : v);
}

std::optional<RGBAColor> parseRGB(std::string_view arguments) {
    const std::vector<std::string> tokens = colorTokens(arguments);
    // Three channels are required; a fourth token is alpha and further ones are ignored.
    if (tokens.size() < 3) return std::nullopt;
    double channel[3];
    for (int i = 0; i < 3; ++i) {
        double v = 0;
        bool percent = false;
        if (!readNumber(tokens[static_cast<std::size_t>(i)], v, percent)) return std::nullopt;
        // Both forms end up in 0 to 1: "50%" gives 0.5, 128 gives about 0.502, and 300 is clamped
        // to 1.
        channel[i] = clampUnit(percent ? v / 100 : v / 255);
    }
    return RGBAColor{channel[0], channel[1], channel[2], readAlpha(tokens)};
}

std::optional<RGBAColor> parseHSL(std::string_view arguments) {
    const std::vector<std::string> tokens = colorTokens(arguments);
    if (tokens.size() < 3) return std::nullopt;
    std::string hueText;
    for (std::size_t i = 0; i < tokens[0].size(); ++i) {
        if (tokens[0].compare(i, 3, "deg") == 0) {
            // Two here and one from the loop header step over the three letters, so "210deg" is
            // read as 210.
            i += 2;
            continue;
        }
        hueText.push_back(tokens[0][i]);
    }
    double hue = 0;
    bool percent = false;
    // A hue of nan or inf has no place on the colour wheel.
    if (!readNumber(hueText, hue, percent) || percent || !std::isfinite(hue)) return std::nullopt;
    double sl[2];
    for (int i = 0; i < 2; ++i) {
        double v = 0;
        if (!readNumber(tokens[static_cast<std::size_t>(i) + 1], v, percent)) return std::nullopt;
        // A value without a percent sign is taken as a fraction, so "50%" and "0.5" mean the same.
        sl[i] = clampUnit(percent ? v / 100 : v);
    }
    RGBAColor color;
    hslToRGB(hue, sl[0], sl[1], color.red, color.green, color.blue);
    color.alpha = readAlpha(tokens);
    return color;
}

double hueOf(double r, double g, double b, double max, double d) {
    if (d == 0) return 0;
    if (max == r) return 60 * ((g - b) / d + (g < b ? 6 : 0));
    if (max == g) return 60 * ((b - r) / d + 2);
    return 60 * ((r - g) / d + 4);
}

// Undoes the sRGB curve: a straight line near black, a power above it. The cut-off is a parameter
// because OKLCH and luminance pass different ones.
double linearised(double c, double threshold) {
    return c <= threshold ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

int roundedByte(double unit) { return static_cast<int>(std::round(unit * 255)); }

}  // namespace

std::vector<std::string> colorTokens(std::string_view arguments) {
    std::vector<std::string> tokens;
    std::string token;
    for (const char c : arguments) {
        if (c == '/' || c == ',' || c == ' ') {
            if (!token.empty()) tokens.push_back(std::move(token));
            // A moved-from string has an unspecified value, so it is cleared before reuse.
            token.clear();
        } else {
            token.push_back(c);
        }
    }
    // The last token has no separator after it. Runs of separators give no empty tokens, so "255,
    // 0 / 0.5" yields three.
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

// The result is a view into the argument and lives no longer than its buffer.
std::string_view trimColorSpace(std::string_view text) {
    std::size_t start = 0;
    char32_t c = 0;
    while (start < text.size()) {
        const std::size_t n = scalarAt(text, start, c);
        if (!isColorSpace(c)) break;
        start += n;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Steps back over at most three continuation bytes to find where the last UTF-8 character
        // starts.
        std::size_t lead = end - 1;
        while (lead > start && end - lead < 4 && (static_cast<unsigned char>(text[lead]) & 0xC0) == 0x80)
            --lead;
        const std::size_t n = scalarAt(text, lead, c);
        // If the character decoded from there does not end exactly at the end, the tail is
        // malformed and trimming stops.
        if (lead + n != end || !isColorSpace(c)) break;
        end = lead;
    }
    return text.substr(start, end - start);
}

std::optional<RGBAColor> parseColor(std::string_view line) {
    const std::string_view trimmed = trimColorSpace(line);
    if (trimmed.empty()) return std::nullopt;
    std::string text(trimmed);
    // Only ASCII letters are lowered, which is enough for the names, hex digits and function names
    // compared below.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (const auto it = namedColors().find(text); it != namedColors().end())
        return RGBAColor{it->second.red / 255.0, it->second.green / 255.0, it->second.blue / 255.0,
                         text == "transparent" ? 0.0 : 1.0};
    bool allHex = true;
    for (const char c : text) allHex = allHex && hexDigit(c) >= 0;
    // A hex code may lack its "#", as in "3b82f6". Text that starts with "#" is settled here, even
    // if parseHex then refuses it.
    if (text.front() == '#' || allHex) return parseHex(text);
    const std::size_t open = text.find('(');
    if (open == std::string::npos || text.back() != ')') return std::nullopt;
    const std::string name = text.substr(0, open);
    // The closing bracket comes after the opening one, so the length cannot underflow:
    // "rgb(1,2,3)" has 10 characters with the bracket at 3, leaving 5.
    const std::string_view arguments = std::string_view(text).substr(open + 1, text.size() - open - 2);
    if (name == "rgb" || name == "rgba") return parseRGB(arguments);
    if (name == "hsl" || name == "hsla") return parseHSL(arguments);
    return std::nullopt;
}

void hslToRGB(double h, double s, double l, double& red, double& green, double& blue) {
    // The first fmod keeps the sign, so a turn is added and taken off again: -30 becomes 330, and
    // 390 becomes 30.
    h = std::fmod(std::fmod(h, 360) + 360, 360);
    if (s == 0) {
        red = green = blue = l;
        return;
    }
    // q and p are the highest and lowest channel values. With s = 1 and l = 0.5 they are 1 and 0;
    // a hue of 120 then gives q for green and p for red and blue.
    const double q = l < 0.5 ? l * (1 + s) : l + s - l * s;
    const double p = 2 * l - q;
    const double t = h / 360;
    // Red and blue are read a third of a turn away from green, which can leave 0 to 1, hence the
    // wrap.
    const auto channel = [p, q](double t) {
        if (t < 0) t += 1;
        if (t > 1) t -= 1;
        if (t < 1.0 / 6) return p + (q - p) * 6 * t;
        if (t < 1.0 / 2) return q;
        if (t < 2.0 / 3) return p + (q - p) * (2.0 / 3 - t) * 6;
        return p;
    };
    red = channel(t + 1.0 / 3);
    green = channel(t);
    blue = channel(t - 1.0 / 3);
}

HueColor rgbToHSL(double r, double g, double b) {
    const double max = std::max({r, g, b});
    const double min = std::min({r, g, b});
    const double l = (max + min) / 2;
    const double d = max - min;
    // Leaving early for greys also avoids dividing by zero for black and white.
    if (d == 0) return {0, 0, l};
    const double s = l > 0.5 ? d / (2 - max - min) : d / (max + min);
    return {hueOf(r, g, b, max, d), s, l};
}

HueColor rgbToHSB(double r, double g, double b) {
    const double max = std::max({r, g, b});
    const double d = max - std::min({r, g, b});
    // Black has a maximum of 0 and would divide by zero, so its saturation is set to 0.
    return {hueOf(r, g, b, max, d), max == 0 ? 0 : d / max, max};
}

CMYKColor rgbToCMYK(double r, double g, double b) {
    const double k = 1 - std::max({r, g, b});
    // For black, 1 - k is zero and the other inks would be undefined. Otherwise 1, 0.5, 0 gives k
    // = 0 and the inks 0, 50 and 100.
    if (k >= 1) return {0, 0, 0, 100};
    return {(1 - r - k) / (1 - k) * 100, (1 - g - k) / (1 - k) * 100, (1 - b - k) / (1 - k) * 100, k * 100};
}

OKLCHColor rgbToOKLCH(double r, double g, double b) {
    const double lr = linearised(r, 0.04045), lg = linearised(g, 0.04045), lb = linearised(b, 0.04045);
    // The weights apply to linear light, so linearising has to come first; the cube roots then
    // feed the second matrix, which gives lightness and two colour axes.
    const double l = std::cbrt(0.4122214708 * lr + 0.5363325363 * lg + 0.0514459929 * lb);
    const double m = std::cbrt(0.2119034982 * lr + 0.6806995451 * lg + 0.1073969566 * lb);
    const double s = std::cbrt(0.0883024619 * lr + 0.2817188376 * lg + 0.6299787005 * lb);
    const double L = 0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s;
    const double A = 1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s;
    const double B = 0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s;
    const double C = std::sqrt(A * A + B * B);
    double H = std::atan2(B, A) * 180 / M_PI;
    if (H < 0) H += 360;
    // On a grey, rounding leaves tiny A and B whose angle is noise, so the hue is set to 0.
    if (C < 0.0001) H = 0;
    return {L, C, H};
}

// The weights add up to 1, so black gives 0 and white gives 1.
double relativeLuminance(double r, double g, double b) {
    return 0.2126 * linearised(r, 0.03928) + 0.7152 * linearised(g, 0.03928) +
           0.0722 * linearised(b, 0.03928);
}

std::string hexString(double red, double green, double blue, double alpha) {
    // Exactly "#", eight digits and the terminator; this needs components within 0 to 1, so that
    // each prints as two digits.
    char text[10];
    if (alpha < 1)
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", roundedByte(red), roundedByte(green),
                      roundedByte(blue), roundedByte(alpha));
    else
        std::snprintf(text, sizeof text, "#%02X%02X%02X", roundedByte(red), roundedByte(green),
                      roundedByte(blue));
    return text;
}

std::string formatNumber(double value, int decimals) {
    // The largest double has 309 digits before the point, which leaves ample room for the few
    // decimals callers ask for.
    char text[400];
    // The program runs in the person's locale; the notations always use a decimal point.
    const locale_t previous = uselocale(cLocale());
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    // uselocale affects only the calling thread, and its former locale is put back at once.
    uselocale(previous);
    std::string out = text;
    // Zeros are trimmed only after a decimal point, so "100" stays whole while "2.50" becomes
    // "2.5".
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        // Once the zeros of "3.00" are gone, the bare point has to go too.
        if (out.back() == '.') out.pop_back();
    }
    // A rounding residue below zero would otherwise print as "-0".
    if (out == "-0") out = "0";
    return out;
}

}  // namespace zintu::texttools
