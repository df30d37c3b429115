// Points in time: one instant in every common notation, a wall-clock time moved between zones,
// and calendar arithmetic on dates. Fixed formats are read and written in en_US_POSIX.

#include "operations/texttools/TextTools.h"
#include "platform/InternetDateTime.h"
#include "textcodec/Utf8.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace zintu::texttools {

namespace {

using Zone = std::unique_ptr<icu::TimeZone>;

// Instants beyond about 275,000 years either side of 1970 are refused: the calendar's own range
// ends not far beyond, and milliseconds of them no longer fit 64 bits.
constexpr double kMaxSeconds = 8.64e12;

// Built on first use and shared after that. Patterns and calendars use it so that month and
// weekday names stay English whatever the user's locale is.
const icu::Locale& posix() {
    static const icu::Locale locale("en_US_POSIX");
    return locale;
}

// The length is passed along because a string_view need not end in a null character.
icu::UnicodeString unicode(std::string_view s) {
    return icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
}

std::string utf8(const icu::UnicodeString& s) {
    std::string out;
    s.toUTF8String(out);
    return out;
}

Zone utcZone() { return Zone(icu::TimeZone::createTimeZone("UTC")); }

// The zone of an IANA identifier; none for an identifier the database does not hold.
Zone zoneWithId(std::string_view id) {
    Zone zone(icu::TimeZone::createTimeZone(unicode(id)));
    // ICU answers an identifier it can't resolve with its "unknown" zone, not with null. Without
    // this comparison a misspelt name would pass as a zone with no offset.
    if (!zone || *zone == icu::TimeZone::getUnknown()) return nullptr;
    return zone;
}

// A proleptic Gregorian calendar in `zone` (no switch to the Julian calendar in 1582).
std::unique_ptr<icu::GregorianCalendar> calendarIn(const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone, posix(), status);
    // The switch date is moved to the far past, so every date a user can enter is counted by
    // Gregorian rules.
    calendar->setGregorianChange(-std::numeric_limits<double>::max(), status);
    // ICU calls do nothing once the status holds a failure, so one check covers both steps above.
    if (U_FAILURE(status)) throw std::runtime_error("no calendar");
    return calendar;
}

std::unique_ptr<icu::SimpleDateFormat> formatFor(const char* pattern, const icu::TimeZone& zone) {
    UErrorCode status = U_ZERO_ERROR;
    auto format = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(pattern), posix(), status);
    if (U_FAILURE(status)) throw std::runtime_error("no date format");
    // The format takes ownership of the calendar, hence the release(). The calendar is also what
    // brings the zone into the format.
    format->adoptCalendar(calendarIn(zone).release());
    // This has to follow adoptCalendar, because leniency is also a setting of the calendar in use.
    // Strict reading refuses 2026-02-30 instead of rolling it over to 2 March.
    format->setLenient(false);
    return format;
}

std::string formatInstant(const char* pattern, double seconds, const icu::TimeZone& zone) {
    icu::UnicodeString out;
    // ICU counts in milliseconds, while the functions of this file pass seconds between them.
    formatFor(pattern, zone)->format(seconds * 1000.0, out);
    return utf8(out);
}

// The instant when the pattern reads the whole text, not a leading part of it.
std::optional<double> readWhole(const char* pattern, std::string_view text, const icu::TimeZone& zone) {
    const icu::UnicodeString u = unicode(text);
    icu::ParsePosition position(0);
    const UDate ms = formatFor(pattern, zone)->parse(u, position);
    // A parse can succeed on a leading part: "yyyy-MM-dd" is satisfied by the first ten characters
    // of "2026-06-14 15:00". Comparing the end position with the length rejects that, so
    // surrounding blanks must be trimmed beforehand.
    if (position.getErrorIndex() >= 0 || position.getIndex() != u.length()) return std::nullopt;
    return ms / 1000.0;
}

std::optional<double> parseInternet(std::string_view text) {
    const auto parsed = parseInternetDateTime(text, true);
    if (!parsed) return std::nullopt;
    // The conversion to milliseconds can come back empty even for text that parsed, and this
    // counts as unreadable too.
    const auto ms = parsed->utcMilliseconds();
    if (!ms) return std::nullopt;
    return static_cast<double>(*ms) / 1000.0;
}

}  // namespace

// The internet format is tried first, without `zone`. The fixed patterns then read the text as
// wall-clock time in `zone`, and a bare date means midnight there. Since readWhole accepts only
// complete matches, a shorter pattern can't cut off the end of a longer text.
std::optional<double> parseDateTime(std::string_view text, const icu::TimeZone& zone) {
    const std::string_view trimmed = trimUnicodeWhiteSpace(text);
    if (trimmed.empty()) return std::nullopt;
    if (const auto instant = parseInternet(trimmed)) return instant;
    for (const char* pattern : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd'T'HH:mm:ss",
                                "yyyy-MM-dd'T'HH:mm", "yyyy-MM-dd", "yyyy/MM/dd HH:mm", "yyyy/MM/dd"})
        if (const auto instant = readWhole(pattern, trimmed, zone)) return instant;
    return std::nullopt;
}

std::optional<double> parseRFC2822(std::string_view text) {
    const std::string_view trimmed = trimUnicodeWhiteSpace(text);
    // The patterns require an offset in the text, and that offset decides the instant. UTC is only
    // the zone the calendar starts with.
    const Zone utc = utcZone();
    for (const char* pattern : {"EEE, dd MMM yyyy HH:mm:ss Z", "dd MMM yyyy HH:mm:ss Z"})
        if (const auto instant = readWhole(pattern, trimmed, *utc)) return instant;
    return std::nullopt;
}

std::unique_ptr<icu::TimeZone> parseTimeZone(std::string_view text) {
    const std::string trimmed(trimUnicodeWhiteSpace(text));
    std::string upper = trimmed;
    // Only ASCII letters are raised, independent of the C locale. The upper-case copy serves the
    // UTC aliases alone; the zone lookup gets the text as typed.
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (upper == "UTC" || upper == "GMT" || upper == "Z" || upper == "ZULU") return utcZone();
    return zoneWithId(trimmed);
}

// Written in UTC, so the offset at the end is +0000.
std::string formatRFC2822(double seconds) {
    return formatInstant("EEE, dd MMM yyyy HH:mm:ss Z", seconds, *utcZone());
}

std::string formatLongDateTime(double seconds, const icu::TimeZone& zone) {
    return formatInstant("EEE, MMM d, yyyy 'at' h:mm:ss a zzz", seconds, zone);
}

// The lines are formatted separately but from the same instant and zone, so date and weekday can't
// disagree.
std::string describeCalendarDate(double seconds, const icu::TimeZone& zone) {
    return "ISO:     " + formatInstant("yyyy-MM-dd", seconds, zone) +
           "\nDate:    " + formatInstant("EEEE, MMM d, yyyy", seconds, zone) +
           "\nWeekday: " + formatInstant("EEEE", seconds, zone);
}

namespace {

Zone currentZone(const ToolClock& clock) {
    Zone zone = zoneWithId(clock.zoneId);
    // A zone id the database doesn't know falls back to UTC, so callers may dereference the
    // result. The explicit move is needed because a conditional expression does not move a local
    // by itself.
    return zone ? std::move(zone) : utcZone();
}

// Broader than 0 to 9: fractions and Roman numeral characters have a numeric type as well. It only
// decides whether parseInteger gets a try.
bool hasNumericType(char32_t c) {
    return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

std::string relativePhrase(double seconds, double now) {
    const double delta = seconds - now;
    const double magnitude = std::fabs(delta);
    struct Step {
        double below;
        double size;
        URelativeDateTimeUnit unit;
    };
    // `below` must rise from row to row, as the first row whose limit exceeds the distance wins.
    // The month is the mean Gregorian one, 365.2425 / 12 = 30.436875 days. The infinite last limit
    // ends the search for every finite distance.
    static const Step kSteps[] = {
        {60, 1, UDAT_REL_UNIT_SECOND},
        {3600, 60, UDAT_REL_UNIT_MINUTE},
        {86400, 3600, UDAT_REL_UNIT_HOUR},
        {7 * 86400, 86400, UDAT_REL_UNIT_DAY},
        {30 * 86400, 7 * 86400, UDAT_REL_UNIT_WEEK},
        {365 * 86400, 30.436875 * 86400, UDAT_REL_UNIT_MONTH},
        {HUGE_VAL, 365.2425 * 86400, UDAT_REL_UNIT_YEAR},
    };
    const Step* step = kSteps;
    while (magnitude >= step->below) ++step;
    UErrorCode status = U_ZERO_ERROR;
    // The phrase follows the user's default locale, unlike the fixed English formats elsewhere in
    // this output.
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    icu::UnicodeString out;
    // The sign selects past or future and the fraction is cut off: 90 seconds ago gives -90 / 60 =
    // -1.5, so -1 minute. formatNumeric keeps to numbers where ICU's other form might say
    // "yesterday".
    formatter.formatNumeric(std::trunc(delta / step->size), step->unit, out, status);
    return U_SUCCESS(status) ? utf8(out) : std::string();
}

// Tries an integer epoch, then the internet format, then RFC 2822, and takes the first that reads.
// The instant found is printed in each notation. Throws ToolError for blank or unreadable text.
std::string timestampTransform(std::string_view input, const ToolOptions&) {
    const std::string text(trimUnicodeWhiteSpace(input));
    if (text.empty()) throw ToolError("Enter a Unix epoch or a date string.");
    const auto unreadable = [&text] {
        return ToolError("Could not read \"" + text + "\" as a Unix epoch, ISO 8601, or RFC 2822 date.");
    };
    const std::u32string scalars = decodeUtf8(text);
    bool number = true;
    // Reading scalars[0] relies on the check for empty text above. One leading minus sign is
    // allowed, for instants before 1970.
    for (std::size_t i = scalars[0] == U'-' ? 1 : 0; i < scalars.size(); ++i)
        number = number && hasNumericType(scalars[i]);

    std::optional<double> seconds;
    std::int64_t value = 0;
    // The size of the number decides its unit: 1700000000 is taken as seconds, while 1700000000000
    // is over the limit and is divided by 1000, giving the same instant. Negative numbers are
    // below the limit and so count as seconds.
    if (number && parseInteger(text, value))
        seconds = value < 253402300800LL ? static_cast<double>(value) : static_cast<double>(value) / 1000.0;
    if (!seconds) seconds = parseInternet(text);
    if (!seconds) seconds = parseRFC2822(text);
    // The negated comparison also refuses NaN, which a plain "greater than" would let through. The
    // bound keeps the integer conversions in `whole` within 64 bits.
    if (!seconds || !(std::fabs(*seconds) <= kMaxSeconds)) throw unreadable();

    // The clock is read once, so the local zone and the relative phrase rest on the same snapshot.
    const ToolClock clock = currentToolClock();
    const Zone local = currentZone(clock);
    const Zone utc = utcZone();
    const auto whole = [](double v) { return std::to_string(static_cast<std::int64_t>(std::trunc(v))); };
    // The 'Z' in the ISO pattern is quoted text, not a computed offset, so that line is right only
    // with the UTC zone.
    return "Epoch (seconds):      " + whole(*seconds) +
           "\nEpoch (milliseconds): " + whole(*seconds * 1000.0) +
           "\nISO 8601 (UTC):       " + formatInstant("yyyy-MM-dd'T'HH:mm:ss'Z'", *seconds, *utc) +
           "\nRFC 2822:             " + formatRFC2822(*seconds) + "\nLocal (" + clock.zoneId +
           "): " + formatLongDateTime(*seconds, *local) +
           "\nUTC:                  " + formatLongDateTime(*seconds, *utc) +
           "\nRelative:             " + relativePhrase(*seconds, clock.nowSeconds);
}

// Reads the input as wall-clock time in the From zone and shows that instant in both zones. With
// From UTC and To America/New_York, 2026-06-14 15:00 comes out as 11:00 in New York, four hours
// behind in summer. Both zones are checked before the date, so a bad zone is reported first.
std::string timezoneTransform(std::string_view input, const ToolOptions& options) {
    const std::string from = options.string("from", "UTC");
    const std::string to = options.string("to", "America/New_York");
    const Zone source = parseTimeZone(from);
    if (!source)
        throw ToolError("Unknown From timezone \"" + from +
                        "\". Use an IANA id like \"Europe/London\" or \"UTC\".");
    const Zone target = parseTimeZone(to);
    if (!target)
        throw ToolError("Unknown To timezone \"" + to + "\". Use an IANA id like \"Asia/Tokyo\" or \"UTC\".");
    const std::optional<double> instant = parseDateTime(input, *source);
    if (!instant || !(std::fabs(*instant) <= kMaxSeconds))
        throw ToolError("Could not read \"" + std::string(trimUnicodeWhiteSpace(input)) +
                        "\" as a datetime. Try \"yyyy-MM-dd HH:mm\" or ISO 8601.");
    std::string out = from + ": " + formatLongDateTime(*instant, *source) + "\n\u2192 " + to + ": " +
                      formatLongDateTime(*instant, *target) + "\n\nAll zones (same instant):";
    for (const char* id : {"UTC", "America/New_York", "Europe/London", "Asia/Tokyo"}) {
        const Zone zone = zoneWithId(id);
        if (!zone) continue;
        // Cut or padded to exactly 20 characters so the times line up; "America/New_York" has 16
        // and gets four blanks.
        std::string name = std::string(id).substr(0, 20);
        name.resize(20, ' ');
        out += "\n  " + name + " " + formatInstant("yyyy-MM-dd HH:mm", *instant, *zone);
    }
    return out;
}

bool isNewline(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Splits the input into trimmed, non-empty lines and lets their number choose the job: none or one
// means adding to a date, two or more means the difference of the first two.
std::string dateMathTransform(std::string_view input, const ToolOptions& options) {
    std::vector<std::string> lines;
    std::string current;
    // The loop runs one round past the last byte, so that a final line without a line break is
    // stored as well. In that round `n` is 1, which ends the loop. A CR LF pair counts as two
    // breaks, and the empty piece between them is dropped.
    for (std::size_t i = 0; i <= input.size();) {
        char32_t c = 0;
        const std::size_t n = i < input.size() ? scalarAt(input, i, c) : 1;
        if (i == input.size() || isNewline(c)) {
            const std::string piece(trimUnicodeWhiteSpace(current));
            if (!piece.empty()) lines.push_back(piece);
            current.clear();
        } else {
            current.append(input.substr(i, n));
        }
        i += n;
    }
    const ToolClock clock = currentToolClock();
    const Zone zone = currentZone(clock);
    const auto overflow = [] { return ToolError("That date calculation overflowed the calendar range."); };

    if (lines.size() < 2) {
        // With no date entered, the calculation starts from the current moment.
        double base = clock.nowSeconds;
        if (!lines.empty()) {
            const auto read = parseDateTime(lines[0], *zone);
            if (!read)
                throw ToolError("Could not read \"" + lines[0] +
                                "\" as a date. Try \"yyyy-MM-dd\" or ISO 8601.");
            base = *read;
        }
        const std::string op = options.string("op", "Add");
        const std::string unit = options.string("unit", "days");
        const bool subtract = op == "Subtract";
        const std::int64_t amount = options.integer("amount", 0);
        std::int64_t signedAmount = amount;
        // The most negative 64-bit number has no positive counterpart, so negating it is checked
        // like the multiplication below.
        if (subtract && __builtin_sub_overflow(std::int64_t(0), amount, &signedAmount)) throw overflow();
        // Days are the default for any unit not named below. Weeks become days, so 3 weeks are 21,
        // while months and years need calendar fields because their lengths vary.
        UCalendarDateFields field = UCAL_DATE;
        std::int64_t count = signedAmount;
        if (unit == "weeks") {
            if (__builtin_mul_overflow(signedAmount, std::int64_t(7), &count)) throw overflow();
        } else if (unit == "months") {
            field = UCAL_MONTH;
        } else if (unit == "years") {
            field = UCAL_YEAR;
        }
        // The calendar adds 32-bit amounts only.
        if (count < INT32_MIN || count > INT32_MAX) throw overflow();
        const auto calendar = calendarIn(*zone);
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(base * 1000.0, status);
        // Adding by calendar field in the zone keeps the time of day across a clock change. A day
        // missing from the target month is pulled back to its last one: 31 January 2026 plus one
        // month is 28 February.
        calendar->add(field, static_cast<int32_t>(count), status);
        const double result = calendar->getTime(status) / 1000.0;
        // ICU passes a failed status through, so this single check covers setting, adding and
        // reading back.
        if (U_FAILURE(status) || !(std::fabs(result) <= kMaxSeconds)) throw overflow();
        const std::uint64_t shown =
            amount < 0 ? 0 - static_cast<std::uint64_t>(amount) : static_cast<std::uint64_t>(amount);
        return "Base " + std::string(subtract ? "minus" : "plus") + " " + std::to_string(shown) + " " + unit +
               ":\n" + describeCalendarDate(result, *zone);
    }

    const auto first = parseDateTime(lines[0], *zone);
    if (!first) throw ToolError("Could not read the first date \"" + lines[0] + "\".");
    const auto second = parseDateTime(lines[1], *zone);
    if (!second) throw ToolError("Could not read the second date \"" + lines[1] + "\".");
    // Sorting the two instants makes the order of the input lines irrelevant and the differences
    // non-negative.
    const double earlier = std::min(*first, *second) * 1000.0;
    const double later = std::max(*first, *second) * 1000.0;
    const auto calendar = calendarIn(*zone);
    // fieldDifference moves the calendar forward by the units it counts. Resetting it to the
    // earlier date on each call makes each figure a total of its own.
    const auto alone = [&](UCalendarDateFields field) {
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(earlier, status);
        const int32_t n = calendar->fieldDifference(later, field, status);
        return U_SUCCESS(status) ? n : 0;
    };
    const int32_t days = alone(UCAL_DATE);
    const int32_t months = alone(UCAL_MONTH);
    const int32_t years = alone(UCAL_YEAR);
    UErrorCode status = U_ZERO_ERROR;
    // Here the calendar is reset once only, and each call continues where the previous one
    // stopped, so the order year, month, day matters. From 2024-01-15 to 2026-03-20 the totals are
    // 795 days, 26 months and 2 years, while this chain gives 2 years, 2 months and 5 days.
    calendar->setTime(earlier, status);
    const int32_t y = calendar->fieldDifference(later, UCAL_YEAR, status);
    const int32_t m = calendar->fieldDifference(later, UCAL_MONTH, status);
    const int32_t d = calendar->fieldDifference(later, UCAL_DATE, status);
    std::string human;
    for (const auto& [n, word] : {std::pair{y, "year"}, std::pair{m, "month"}, std::pair{d, "day"}}) {
        // Parts that are zero are left out of the phrase.
        if (U_FAILURE(status) || n <= 0) continue;
        if (!human.empty()) human += ", ";
        human += std::to_string(n) + " " + word + (n == 1 ? "" : "s");
    }
    // Reached when no part is positive, as when the same date is entered twice.
    if (human.empty()) human = "the same day";
    char weeks[64];
    // Derived from the total of whole days: 795 / 7 prints as 113.57.
    std::snprintf(weeks, sizeof weeks, "%.2f", days / 7.0);
    return "Difference between the two dates:\n  Days:    " + std::to_string(days) + "\n  Weeks:   " + weeks +
           "\n  Months:  " + std::to_string(months) + "\n  Years:   " + std::to_string(years) +
           "\n  Human:   " + human;
}

}  // namespace

// There are no controls, as timestampTransform ignores its options and works out the notation from
// the text itself.
ZINTU_TEXT_TOOL(TimestampConvertOperation){
    .operation = opensInWorkbench({.id = "time.timestamp",
                                   .title = "Timestamp Converter",
                                   .icon = "clock.arrow.2.circlepath",
                                   .category = OperationCategory::time,
                                   .keywords = {"timestamp", "epoch", "unix time", "iso 8601", "rfc 2822",
                                                "date convert"}}),
    .shortName = "timestamp",
    .blurb = "Convert a Unix epoch or ISO 8601 / RFC 2822 string into every common date format.",
    .inputPlaceholder = "1700000000  or  2026-06-14T15:00:00Z",
    .sampleInput = "1700000000",
    .transform = timestampTransform,
};

// The zones are free text fields, so timezoneTransform has to validate them. Their defaults are
// repeated there as fallbacks and should be changed together.
ZINTU_TEXT_TOOL(TimezoneConvertOperation){
    .operation = opensInWorkbench({.id = "time.timezone",
                                   .title = "Timezone Converter",
                                   .icon = "globe",
                                   .category = OperationCategory::time,
                                   .keywords = {"timezone", "time zone", "tz", "utc", "convert time"}}),
    .shortName = "tz",
    .blurb = "Convert a datetime from one timezone to another, with a table of major zones.",
    .inputPlaceholder = "2026-06-14 15:00  or  2026-06-14T15:00:00Z",
    .controls = {ToolControl::field("from", "From", "UTC", "UTC"),
                 ToolControl::field("to", "To", "America/New_York", "America/New_York")},
    .sampleInput = "2026-06-14 15:00",
    .transform = timezoneTransform,
};

// dateMathTransform compares "Subtract", "weeks", "months" and "years" literally, and anything
// else acts as "Add" or "days". A choice renamed only here would therefore change the result
// without an error. The unit's text is also printed in the result as it stands.
ZINTU_TEXT_TOOL(DateMathOperation){
    .operation = opensInWorkbench({.id = "time.datemath",
                                   .title = "Date Math",
                                   .icon = "calendar.badge.plus",
                                   .category = OperationCategory::time,
                                   .keywords = {"date math", "add days", "subtract days", "date diff",
                                                "days between"}}),
    .shortName = "datemath",
    .blurb = "Add or subtract days/weeks/months/years from a date, or diff two dates.",
    .inputPlaceholder = "2026-06-14   (or two dates on two lines to diff)",
    .controls = {ToolControl::choice("op", "Operation", {"Add", "Subtract"}, "Add"),
                 ToolControl::stepper("amount", "Amount", 0, 3650, 30),
                 ToolControl::choice("unit", "Unit", {"days", "weeks", "months", "years"}, "days")},
    .sampleInput = "2026-06-14",
    .transform = dateMathTransform,
};

}  // namespace zintu::texttools
