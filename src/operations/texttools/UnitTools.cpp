// Converts one value to every unit of a category. Exact factors to each category's base unit
// (metre, kilogram, kelvin, litre, metre per second, byte, square metre, second, joule, pascal).

#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <unicode/locid.h>
#include <unicode/numfmt.h>
#include <unicode/unistr.h>

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace zintu::texttools {

namespace {

struct Unit {
    const char* symbol;
    double factor;      // base units per unit
    double offset = 0;  // base = value * factor + offset (temperatures only)
};

struct Category {
    const char* name;
    std::vector<Unit> units;
};

// The US customary cup of 236.5882365 mL (16 tablespoons); teaspoon, tablespoon and fluid ounce
// are 1/48, 1/16 and 1/8 of it, pint, quart and gallon 2, 4 and 16 cups.
constexpr double kCupLitres = 0.2365882365;

const std::vector<Category>& unitTable() {
    static const std::vector<Category> table = {
        {"Length",
         {{"mm", 0.001},
          {"cm", 0.01},
          {"m", 1},
          {"km", 1000},
          {"in", 0.0254},
          {"ft", 0.3048},
          {"yd", 0.9144},
          {"mi", 1609.344},
          {"nmi", 1852}}},
        {"Mass",
         {{"mg", 1e-6},
          {"g", 1e-3},
          {"kg", 1},
          {"t", 1000},
          {"oz", 0.028349523125},
          {"lb", 0.45359237},
          {"st", 6.35029318}}},
        {"Temperature", {{"C", 1, 273.15}, {"F", 5.0 / 9.0, 273.15 - 32 * 5.0 / 9.0}, {"K", 1}}},
        {"Volume",
         {{"ml", 0.001},
          {"l", 1},
          {"m3", 1000},
          {"tsp", kCupLitres / 48},
          {"tbsp", kCupLitres / 16},
          {"floz", kCupLitres / 8},
          {"cup", kCupLitres},
          {"pt", kCupLitres * 2},
          {"qt", kCupLitres * 4},
          {"gal", kCupLitres * 16}}},
        {"Speed", {{"m/s", 1}, {"km/h", 1 / 3.6}, {"mph", 0.44704}, {"kn", 1852.0 / 3600.0}}},
        {"Data",
         {{"B", 1},
          {"KB", 1e3},
          {"MB", 1e6},
          {"GB", 1e9},
          {"TB", 1e12},
          {"KiB", 1024},
          {"MiB", 1048576},
          {"GiB", 1073741824}}},
        {"Area",
         {{"mm2", 1e-6},
          {"cm2", 1e-4},
          {"m2", 1},
          {"km2", 1e6},
          {"ha", 1e4},
          {"ac", 4046.8564224},
          {"ft2", 0.09290304},
          {"mi2", 2589988.110336}}},
        {"Duration", {{"s", 1}, {"min", 60}, {"h", 3600}, {"ms", 0.001}}},
        {"Energy", {{"J", 1}, {"kJ", 1000}, {"cal", 4.184}, {"kcal", 4184}, {"kWh", 3.6e6}}},
        {"Pressure",
         {{"Pa", 1},
          {"kPa", 1000},
          {"bar", 1e5},
          {"hPa", 100},
          {"psi", 6894.757293168},
          {"atm", 101325},
          {"mmHg", 133.322387415},
          {"inHg", 3386.388640341}}},
    };
    return table;
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool readNumber(const std::string& text, double& value) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (text.empty() || !cLocale) return false;
    char* end = nullptr;
    value = strtod_l(text.c_str(), &end, cLocale);
    return end == text.c_str() + text.size();
}

std::string shortest(double value) {
    char buffer[40];
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buffer, sizeof buffer, "%.*g", precision, value);
        if (std::strtod(buffer, nullptr) == value) break;
    }
    return buffer;
}

std::string unitTransform(std::string_view input, const ToolOptions& options) {
    const std::string categoryName = options.string("category", "Length");
    const Category* category = nullptr;
    for (const Category& c : unitTable())
        if (categoryName == c.name) category = &c;
    if (!category) throw ToolError("Unknown category \"" + categoryName + "\".");

    const std::string text(trimUnicodeWhiteSpace(input));
    double value = 0;
    if (!readNumber(text, value)) throw ToolError("Enter a single number to convert (got \"" + text + "\").");

    const std::string from(trimUnicodeWhiteSpace(options.string("from", "")));
    const Unit* source = nullptr;
    for (const Unit& unit : category->units)
        if (lower(unit.symbol) == lower(from)) {
            source = &unit;
            break;
        }
    if (!source) {
        std::string symbols;
        for (const Unit& unit : category->units)
            symbols += (symbols.empty() ? "" : ", ") + std::string(unit.symbol);
        throw ToolError(withQuotes(from) + " isn't a " + categoryName + " unit. Valid symbols: " + symbols +
                        ".");
    }

    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::NumberFormat> writer(
        icu::NumberFormat::createInstance(icu::Locale("en_US_POSIX"), status));
    if (U_SUCCESS(status) && writer) {
        writer->setGroupingUsed(true);
        writer->setMinimumFractionDigits(0);
        writer->setMaximumFractionDigits(6);
    }
    const auto write = [&](double v, const std::string& fallback) {
        if (!writer) return fallback;
        icu::UnicodeString out;
        writer->format(v, out);
        std::string utf8;
        out.toUTF8String(utf8);
        return utf8.empty() ? fallback : utf8;
    };

    std::string result = write(value, text) + " " + source->symbol + " =";
    const double base = value * source->factor + source->offset;
    for (const Unit& unit : category->units) {
        // The unit it came from shows the value as given, not a round trip through the base.
        const double converted = &unit == source ? value : (base - unit.offset) / unit.factor;
        std::string shown = write(converted, shortest(converted));
        if (shown.size() < 16) shown.append(16 - shown.size(), ' ');
        result += "\n  " + shown + " " + unit.symbol + (&unit == source ? "  \u2190" : "");
    }
    return result;
}

}  // namespace

ZINTU_TEXT_TOOL(UnitConvertOperation){
    .operation = opensInWorkbench({.id = "time.units",
                                   .title = "Unit Converter",
                                   .icon = "ruler",
                                   .category = OperationCategory::time,
                                   .keywords = {"unit", "convert", "length", "mass", "temperature", "volume",
                                                "speed", "data", "area", "duration", "energy", "pressure"}}),
    .shortName = "units",
    .blurb = "Convert a value to every common unit in a category \u2014 length, mass, data, and more.",
    .inputPlaceholder = "100",
    .controls = {ToolControl::choice("category", "Category",
                                     {"Length", "Mass", "Temperature", "Volume", "Speed", "Data", "Area",
                                      "Duration", "Energy", "Pressure"},
                                     "Length"),
                 ToolControl::field("from", "From unit", "km", "km")},
    .sampleInput = "100",
    .transform = unitTransform,
};

}  // namespace zintu::texttools
