// The colour tools: every notation of each colour, the WCAG contrast of two colours, and a CSS
// gradient through a list of colours.

#include "operations/texttools/ColorModel.h"
#include "operations/texttools/TextTools.h"

#include <cmath>

namespace zintu::texttools {

namespace {

// The input's lines with space separators and tabs trimmed, blank ones left out.
std::vector<std::string> colorLines(std::string_view input) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The exit test sits at the bottom so that a last line without a line break is still handled.
    for (;;) {
        const std::size_t end = input.find('\n', start);
        std::string_view line =
            input.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // A line ending in CR LF reads as the line without its CR.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Must follow the removal of the CR, which is no colour space and would shield the blanks
        // before it.
        line = trimColorSpace(line);
        if (!line.empty()) lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// For the tools where each line must be a colour: the message quotes the failing line, so the user
// can find it in a long list.
RGBAColor parseOrThrow(const std::string& line) {
    const std::optional<RGBAColor> color = parseColor(line);
    if (!color)
        throw ToolError("Couldn't parse \u201C" + line +
                        "\u201D \u2014 try #RRGGBB, rgb(\u2026), hsl(\u2026), or a color name.");
    return *color;
}

long roundedHalfAway(double v) { return std::lround(v); }

// Starts with the line as typed, trimmed, then adds one indented line for each notation.
std::string colorBlock(const std::string& line, const RGBAColor& c) {
    // Empty for an opaque colour; an alpha of 0.5 gives " / 0.5", which the RGB and HSL lines
    // append. HEX carries alpha in its own digits.
    const std::string alpha = c.alpha < 1 ? " / " + formatNumber(c.alpha, 2) : std::string();
    const HueColor hsl = rgbToHSL(c.red, c.green, c.blue);
    const HueColor hsb = rgbToHSB(c.red, c.green, c.blue);
    const CMYKColor cmyk = rgbToCMYK(c.red, c.green, c.blue);
    const OKLCHColor lch = rgbToOKLCH(c.red, c.green, c.blue);
    // Whole numbers here go through printf rounding, where ties go to even: 12.5 prints as 12,
    // unlike the RGB channels.
    const auto n0 = [](double v) { return formatNumber(v, 0); };
    std::string out = line;
    out += "\n  HEX   " + hexString(c.red, c.green, c.blue, c.alpha);
    out += "\n  RGB   rgb(" + std::to_string(roundedHalfAway(c.red * 255)) + ", " +
           std::to_string(roundedHalfAway(c.green * 255)) + ", " +
           std::to_string(roundedHalfAway(c.blue * 255)) + alpha + ")";
    out += "\n  HSL   hsl(" + n0(hsl.hue) + ", " + n0(hsl.saturation * 100) + "%, " + n0(hsl.value * 100) +
           "%" + alpha + ")";
    out +=
        "\n  HSB   hsb(" + n0(hsb.hue) + ", " + n0(hsb.saturation * 100) + "%, " + n0(hsb.value * 100) + "%)";
    // The CMYK parts are percentages already, so they are not multiplied by 100 as the HSL and HSB
    // fractions are.
    out += "\n  CMYK  cmyk(" + n0(cmyk.cyan) + "%, " + n0(cmyk.magenta) + "%, " + n0(cmyk.yellow) + "%, " +
           n0(cmyk.key) + "%)";
    // Chroma is a small number, not a percentage, so it keeps three decimals.
    out += "\n  OKLCH oklch(" + formatNumber(lch.lightness * 100, 1) + "% " + formatNumber(lch.chroma, 3) +
           " " + formatNumber(lch.hue, 1) + ")";
    return out;
}

std::string convertTransform(std::string_view input, const ToolOptions&) {
    const std::vector<std::string> lines = colorLines(input);
    if (lines.empty()) throw ToolError("Enter at least one color, one per line.");
    std::vector<RGBAColor> colors;
    // All lines are parsed before any output is built, so one bad line fails the whole run instead
    // of giving a partial list.
    for (const std::string& line : lines) colors.push_back(parseOrThrow(line));
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Blocks are separated by a blank line, with none before the first or after the last.
        if (i > 0) out += "\n\n";
        out += colorBlock(lines[i], colors[i]);
    }
    return out;
}

std::string contrastTransform(std::string_view input, const ToolOptions&) {
    const std::vector<std::string> lines = colorLines(input);
    // Blank lines are already gone, so the two colours need not be on adjacent lines. Lines after
    // the second are ignored.
    if (lines.size() < 2)
        throw ToolError("Enter two colors \u2014 foreground on line 1, background on line 2.");
    // Uses parseColor directly, not parseOrThrow, so that the message can say which of the two
    // colours failed.
    const std::optional<RGBAColor> fg = parseColor(lines[0]);
    if (!fg) throw ToolError("Couldn't parse foreground \u201C" + lines[0] + "\u201D.");
    const std::optional<RGBAColor> bg = parseColor(lines[1]);
    if (!bg) throw ToolError("Couldn't parse background \u201C" + lines[1] + "\u201D.");
    const double a = relativeLuminance(fg->red, fg->green, fg->blue);
    const double b = relativeLuminance(bg->red, bg->green, bg->blue);
    // The lighter colour goes on top, so swapping the lines gives the same ratio and it is at
    // least 1. The 0.05 keeps black from dividing by zero: white against black is 1.05 / 0.05 =
    // 21.
    const double ratio = (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
    // Tests the unrounded ratio, so 4.499 prints as 4.5 and still fails the 4.5 threshold.
    const auto verdict = [ratio](double threshold) { return ratio >= threshold ? "PASS" : "FAIL"; };
    std::string out = "Contrast  " + formatNumber(ratio, 2) + ":1";
    out += "\n  Foreground  " + hexString(fg->red, fg->green, fg->blue, fg->alpha);
    out += "\n  Background  " + hexString(bg->red, bg->green, bg->blue, bg->alpha);
    out += "\n";
    out += std::string("\n  AA  normal (\u2265 4.5)   ") + verdict(4.5);
    out += std::string("\n  AA  large  (\u2265 3.0)   ") + verdict(3.0);
    out += std::string("\n  AAA normal (\u2265 7.0)   ") + verdict(7.0);
    out += std::string("\n  AAA large  (\u2265 4.5)   ") + verdict(4.5);
    return out;
}

std::string gradientTransform(std::string_view input, const ToolOptions& options) {
    const std::vector<std::string> lines = colorLines(input);
    // Two colours are needed for the spacing below, which divides by the count less one.
    if (lines.size() < 2) throw ToolError("Enter at least two colors, one per line.");
    std::vector<RGBAColor> colors;
    for (const std::string& line : lines) colors.push_back(parseOrThrow(line));
    std::string stops;
    const double last = static_cast<double>(colors.size() - 1);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        if (i > 0) stops += ", ";
        // Stops are spread evenly from 0 to 100: three colours fall at 0, 50 and 100, four at 0,
        // 33, 67 and 100. Alpha is passed as 1, so each stop is a six-digit code.
        stops += hexString(colors[i].red, colors[i].green, colors[i].blue, 1) + " " +
                 std::to_string(roundedHalfAway(static_cast<double>(i) / last * 100)) + "%";
    }
    // The angle matters only for the linear form; the radial one returns before reading it.
    if (options.string("type", "linear") == "radial")
        return "background: radial-gradient(circle, " + stops + ");";
    return "background: linear-gradient(" + std::to_string(options.integer("angle", 90)) + "deg, " + stops +
           ");";
}

}  // namespace

// Has no controls, which is why convertTransform leaves its options unnamed. The sample shows
// three of the accepted forms: a hex code, a name and rgb().
ZINTU_TEXT_TOOL(ColorConvertOperation){
    .operation = opensInWorkbench({.id = "color.convert",
                                   .title = "Color Converter",
                                   .icon = "paintpalette",
                                   .category = OperationCategory::color,
                                   .keywords = {"hex to rgb", "rgb to hex", "hsl", "oklch", "cmyk",
                                                "color convert", "color code"}}),
    .shortName = "color",
    .blurb = "Convert any color to HEX, RGB, HSL, HSB, CMYK, and OKLCH.",
    .inputPlaceholder = "One color per line \u2014 #3B82F6, rgb(\u2026), hsl(\u2026), or a name\u2026",
    .sampleInput = "#3B82F6\nrebeccapurple\nrgb(255,128,0)",
    .transform = convertTransform,
};

ZINTU_TEXT_TOOL(WCAGContrastOperation){
    .operation = opensInWorkbench({.id = "color.contrast",
                                   .title = "WCAG Contrast",
                                   .icon = "circle.lefthalf.filled",
                                   .category = OperationCategory::color,
                                   .keywords = {"wcag", "contrast ratio", "a11y contrast",
                                                "accessibility color", "aa aaa"}}),
    .shortName = "contrast",
    .blurb = "Check the WCAG contrast ratio between two colors (AA / AAA).",
    .inputPlaceholder = "Foreground color on line 1, background on line 2\u2026",
    .sampleInput = "#777777\n#ffffff",
    .transform = contrastTransform,
};

// The control names "type" and "angle" are the keys gradientTransform looks up, and the defaults
// are repeated there; change both places together. The result is a CSS declaration, hence the
// output extension.
ZINTU_TEXT_TOOL(GradientCSSOperation){
    .operation = opensInWorkbench({.id = "color.gradient",
                                   .title = "Gradient CSS",
                                   .icon = "square.righthalf.filled",
                                   .category = OperationCategory::color,
                                   .keywords = {"css gradient", "linear gradient", "radial gradient",
                                                "color stops"}}),
    .shortName = "gradient",
    .blurb = "Turn a list of colors into a CSS linear or radial gradient.",
    .inputPlaceholder = "One color per line, two or more\u2026",
    .outputExtension = "css",
    .controls = {ToolControl::choice("type", "Type", {"linear", "radial"}, "linear"),
                 ToolControl::stepper("angle", "Angle", 0, 360, 90)},
    .sampleInput = "#FF512F\n#DD2476",
    .transform = gradientTransform,
};

}  // namespace zintu::texttools
