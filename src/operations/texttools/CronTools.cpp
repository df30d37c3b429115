// Explains a five-field cron expression and lists its next ten fire times in the current zone.

#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/rbnf.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <vector>

namespace zintu::texttools {

namespace {

// Turns a five-field cron line into an English sentence and a numbered list of coming fire times.
// The input is split on white space, each field is expanded into a set of integers, and those sets
// form one schedule. The search then walks calendar days in local time, turns matching local
// readings into UTC instants through the zone's offsets, and stops soon after enough are found.
// Fields must be parsed before the search starts, because it only looks values up in the sets and
// does no checking of its own. Bad input surfaces as a ToolError that names the field.
struct CronField {
    std::set<std::int64_t> values;
    bool isStar = false;
};

// Cuts at the first separator that ends a non-empty piece: empty pieces before it are dropped,
// and everything after it is the second piece, kept only when not empty.
std::vector<std::string> firstCut(std::string_view text, char separator) {
    // For '/', "5/15" gives {"5", "15"}, "/5" gives {"5"} and "/" gives nothing. Only the first
    // separator after a non-empty piece cuts, so "1/2/3" gives {"1", "2/3"} and the caller then
    // has to parse "2/3" as a number.
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != separator) continue;
        const std::string_view piece = text.substr(start, i - start);
        start = i + 1;
        if (piece.empty()) continue;
        std::vector<std::string> out{std::string(piece)};
        if (start < text.size()) out.emplace_back(text.substr(start));
        return out;
    }
    if (start < text.size()) return {std::string(text.substr(start))};
    return {};
}

// Expands a comma list into the set of values it names, each item being "*", a number or a range,
// with an optional "/step". Overlapping items merge in the set, and a reader later sees the values
// in ascending order.
CronField parseCronField(std::string_view text, std::int64_t minimum, std::int64_t maximum,
                         const std::string& name) {
    CronField field;
    field.isStar = text == "*";
    std::size_t start = 0;
    // The test is <= because start may equal the size after a trailing comma; that last item is
    // empty and is skipped below. Once start passes the size the loop ends, so "1,,2," reads as 1
    // and 2.
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        const std::string_view item = text.substr(start, comma - start);
        start = comma + 1;
        if (item.empty()) continue;

        const std::vector<std::string> parts = firstCut(item, '/');
        // An item of slashes alone leaves no range at all.
        if (parts.empty())
            throw ToolError("Invalid value " + withQuotes(item) + " in the " + name + " field.");
        const std::string& range = parts[0];
        std::int64_t step = 1;
        if (parts.size() == 2 && (!parseInteger(parts[1], step) || step <= 0))
            throw ToolError("Invalid step \"/" + parts[1] + "\" in the " + name + " field.");
        std::int64_t low = 0, high = 0;
        if (range == "*") {
            low = minimum;
            high = maximum;
        } else if (range.find('-') != std::string::npos) {
            const std::vector<std::string> ends = firstCut(range, '-');
            if (ends.size() != 2 || !parseInteger(ends[0], low) || !parseInteger(ends[1], high))
                throw ToolError("Invalid range " + withQuotes(range) + " in the " + name + " field.");
        } else {
            if (!parseInteger(range, low))
                throw ToolError("Invalid value " + withQuotes(range) + " in the " + name + " field.");
            // A single number with a step runs on to the field's maximum: minute "5/15" gives 5,
            // 20, 35 and 50. Without a step it stands for itself alone.
            high = parts.size() == 2 ? maximum : low;
        }
        // Bounds are checked before the loop, so a huge range cannot fill the set, and a reversed
        // range such as "17-9" is refused rather than wrapped.
        if (low < minimum || high > maximum || low > high)
            throw ToolError("Value out of range in the " + name + " field \u2014 allowed " +
                            std::to_string(minimum) + "\u2013" + std::to_string(maximum) + ".");
        for (std::int64_t v = low; v <= high; v += step) {
            field.values.insert(v);
            if (step > high - v) break;  // the next value would pass the end (or overflow)
        }
    }
    // Reached when the field held nothing but commas, since every accepted item adds at least its
    // low value.
    if (field.values.empty()) throw ToolError("The " + name + " field matched no values.");
    return field;
}

// Uses ICU's English spell-out rules to get "2nd" or "15th"; if ICU reports an error, the plain
// digits are returned so the sentence can still be built.
std::string ordinalText(std::int64_t n) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RuleBasedNumberFormat format(icu::URBNF_ORDINAL, icu::Locale("en_US_POSIX"), status);
    if (U_SUCCESS(status)) {
        icu::UnicodeString out;
        format.format(static_cast<int64_t>(n), out, status);
        std::string utf8;
        out.toUTF8String(utf8);
        if (U_SUCCESS(status) && !utf8.empty()) return utf8;
    }
    return std::to_string(n);
}

// Names are used only when the whole field is one number, so "1" in the month field becomes
// "January" while "1,2" or "1-5" is shown as typed. Passing null for names leaves numbers as
// digits.
std::string describeCronField(const std::string& text, const std::map<std::int64_t, const char*>* names) {
    if (text == "*") return "every value";
    std::int64_t n = 0;
    if (text.starts_with("*/") && parseInteger(std::string_view(text).substr(2), n))
        return "every " + ordinalText(n);
    if (names && parseInteger(text, n)) {
        const auto it = names->find(n);
        if (it != names->end()) return it->second;
    }
    return text;
}

const std::map<std::int64_t, const char*>& monthNames() {
    static const std::map<std::int64_t, const char*> names = {
        {1, "January"},   {2, "February"}, {3, "March"},     {4, "April"},
        {5, "May"},       {6, "June"},     {7, "July"},      {8, "August"},
        {9, "September"}, {10, "October"}, {11, "November"}, {12, "December"}};
    return names;
}

const std::map<std::int64_t, const char*>& weekdayNames() {
    static const std::map<std::int64_t, const char*> names = {
        {0, "Sunday"},   {1, "Monday"}, {2, "Tuesday"}, {3, "Wednesday"},
        {4, "Thursday"}, {5, "Friday"}, {6, "Saturday"}};
    return names;
}

// Proleptic Gregorian date of a day count from 1970-01-01.
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    // Shifts the origin to 0000-03-01. With years starting in March the leap day falls last, so
    // month lengths follow one formula. Day 0 becomes 719468, which is era 4, day 135080 of the
    // era, year 369 of the era and day 306 of that year; this gives month 1, day 1, and the final
    // step raises 1969 to 1970.
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year that began in the previous calendar
    // year, so the year goes up by one for them.
    y += m <= 2;
}

// Rounds toward negative infinity, unlike the built-in division: -1 / 60 is 0, but this gives -1.
// Instants before 1970 therefore still land in the right day or minute.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

struct Schedule {
    CronField minute, hour, dayOfMonth, month, dayOfWeek;

    // When both day fields are restricted, either one may match: "0 0 13 * 5" fires on each 13th
    // and also on each Friday. When one of them is "*", only the other decides.
    bool dayMatches(unsigned dom, unsigned dow) const {
        const bool inDom = dayOfMonth.values.count(dom) != 0;
        const bool inDow = dayOfWeek.values.count(dow) != 0;
        if (!dayOfMonth.isStar && !dayOfWeek.isStar) return inDom || inDow;
        if (dayOfWeek.isStar) return inDom;
        return inDow;  // day-of-month is "*"; both "*" matches every day through the full set
    }
};

class ZoneClock {
public:
    // Keeps a reference, not a copy, so the zone must outlive the clock.
    explicit ZoneClock(const icu::TimeZone& zone) : m_zone(zone) {}

    // Seconds east of UTC at an instant.
    std::int64_t offsetAt(std::int64_t instant) const {
        int32_t raw = 0, dst = 0;
        UErrorCode status = U_ZERO_ERROR;
        // ICU works in milliseconds, and the false argument says the date is UTC rather than local
        // time. Both results are summed, as the total offset is the standard offset plus the
        // daylight saving part.
        m_zone.getOffset(static_cast<UDate>(instant) * 1000.0, false, raw, dst, status);
        return U_SUCCESS(status) ? (static_cast<std::int64_t>(raw) + dst) / 1000 : 0;
    }

    // The earliest instant at or after `notBefore` whose local reading is `local`; none when that
    // reading is skipped by a change of the clocks (or occurs only earlier).
    std::optional<std::int64_t> instantOf(std::int64_t local, std::int64_t notBefore) const {
        std::optional<std::int64_t> best;
        // The offset depends on the instant being sought, so offsets from a day before, the
        // reading itself and a day after are tried, which covers both sides of a nearby clock
        // change.
        for (const std::int64_t probe : {local - 86400, local, local + 86400}) {
            const std::int64_t t = local - offsetAt(probe);
            // A candidate counts only if it reads back as the same local time. When clocks jump
            // from 02:00 to 03:00 as the offset goes from -5 h to -4 h, 02:30 gives 07:30 UTC,
            // which reads 03:30, and 06:30 UTC, which reads 01:30, so neither is kept.
            if (t + offsetAt(t) != local || t < notBefore) continue;
            if (!best || t < *best) best = t;
        }
        return best;
    }

private:
    const icu::TimeZone& m_zone;
};

// The minutes at which the schedule fires, from `first` (inclusive) to `end` (exclusive), at most
// `limit`, in time order; each local reading once. Walks local days and, only on matching days,
// the matching hours and minutes; days and hours that cannot match cost nothing more.
std::vector<std::int64_t> fireTimes(const Schedule& s, const icu::TimeZone& zone, std::int64_t first,
                                    std::int64_t end, std::size_t limit) {
    const ZoneClock clock(zone);
    std::vector<std::int64_t> found;
    if (first >= end) return found;
    // One extra day on each side allows for offsets that differ between the ends of the span and
    // the days near them. Instants outside the span are dropped later, by the notBefore argument
    // and the test against end.
    const std::int64_t firstDay = floorDiv(first + clock.offsetAt(first), 86400) - 1;
    const std::int64_t lastDay = floorDiv(end + clock.offsetAt(end), 86400) + 1;
    std::optional<std::int64_t> stopAfterDay;
    for (std::int64_t day = firstDay; day <= lastDay; ++day) {
        if (stopAfterDay && day > *stopAfterDay) break;
        std::int64_t year = 0;
        unsigned month = 0, dom = 0;
        civilFromDays(day, year, month, dom);
        // The remainder may be negative for days before 1970, so 7 is added before the last
        // modulo. Day 0 gives 11 % 7 = 4, Thursday in the 0 = Sunday numbering of the field.
        const unsigned dow = static_cast<unsigned>(((day % 7) + 7 + 4) % 7);  // 1970-01-01 was a Thursday
        if (!s.month.values.count(month) || !s.dayMatches(dom, dow)) continue;
        for (const std::int64_t h : s.hour.values)
            for (const std::int64_t m : s.minute.values) {
                const std::optional<std::int64_t> t = clock.instantOf(day * 86400 + h * 3600 + m * 60, first);
                if (t && *t < end) found.push_back(*t);
            }
        // Readings of a later local day can still come earlier in time around a change of the
        // clocks, so two more days are walked once enough are found, then the earliest kept.
        if (!stopAfterDay && found.size() >= limit) stopAfterDay = day + 2;
    }
    // Days are walked in local order, which can differ from time order around a clock change, so
    // sorting must come before the list is cut to the limit.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    if (found.size() > limit) found.resize(limit);
    return found;
}

std::vector<std::string> splitFields(std::string_view input) {
    std::vector<std::string> fields;
    std::string current;
    std::size_t i = 0;
    while (i < input.size()) {
        char32_t c = 0;
        const std::size_t n = scalarAt(input, i, c);
        if (u_isUWhiteSpace(static_cast<UChar32>(c))) {
            if (!current.empty()) fields.push_back(std::move(current));
            // A moved-from string has an unspecified value, so it is cleared before the next field
            // is collected. Runs of white space add no empty fields.
            current.clear();
        } else {
            current.append(input.substr(i, n));
        }
        i += n;
    }
    if (!current.empty()) fields.push_back(std::move(current));
    return fields;
}

std::string cronTransform(std::string_view input, const ToolOptions&) {
    const std::vector<std::string> f = splitFields(input);
    if (f.size() != 5)
        throw ToolError(
            "A cron expression needs exactly 5 fields: minute hour day-of-month month day-of-week. Got " +
            std::to_string(f.size()) + ".");
    Schedule s;
    s.minute = parseCronField(f[0], 0, 59, "minute");
    s.hour = parseCronField(f[1], 0, 23, "hour");
    s.dayOfMonth = parseCronField(f[2], 1, 31, "day-of-month");
    s.month = parseCronField(f[3], 1, 12, "month");
    // Sunday is 0 only; 7 is out of range here and is refused.
    s.dayOfWeek = parseCronField(f[4], 0, 6, "day-of-week");

    std::string out = "At " + describeCronField(f[0], nullptr) + " of " + describeCronField(f[1], nullptr) +
                      ", on " + describeCronField(f[2], nullptr) + " of the month, in " +
                      describeCronField(f[3], &monthNames()) + ", on " +
                      describeCronField(f[4], &weekdayNames()) + ".";

    const ToolClock now = currentToolClock();
    std::unique_ptr<icu::TimeZone> zone(
        icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(now.zoneId)));
    // Checked before the conversion below, because casting a NaN or an oversized double to an
    // integer is undefined.
    if (!std::isfinite(now.nowSeconds) || std::fabs(now.nowSeconds) > 1e14)
        throw ToolError("Could not establish a starting time for the scan.");
    // Rounds down to the whole minute, then starts at the next one, so the current minute is not
    // listed: 125.7 s becomes 120 and the scan begins at 180.
    const std::int64_t start = floorDiv(static_cast<std::int64_t>(std::floor(now.nowSeconds)), 60) * 60;
    const std::int64_t first = start + 60;
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(*zone, icu::Locale("en_US_POSIX"), status);
    // Moves the Julian cut-over far into the past, so the calendar counts in Gregorian dates
    // throughout, as civilFromDays does.
    calendar.setGregorianChange(-1e300, status);
    calendar.setTime(static_cast<UDate>(first) * 1000.0, status);
    calendar.add(UCAL_YEAR, 4, status);
    const UDate endMs = calendar.getTime(status);
    // If ICU failed, end equals first and fireTimes returns an empty list at once.
    const std::int64_t end = U_SUCCESS(status) ? static_cast<std::int64_t>(endMs / 1000.0) : first;

    const std::vector<std::int64_t> times = fireTimes(s, *zone, first, end, 10);
    out += "\n\n";
    if (times.empty()) {
        out +=
            "No fire times found within the next 4 years (the expression may never match \u2014 e.g. Feb "
            "30).";
        return out;
    }
    out += "Next " + std::to_string(times.size()) + " fire time" + (times.size() == 1 ? "" : "s") + " (" +
           now.zoneId + "):";
    status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString("EEE yyyy-MM-dd HH:mm zzz"), icu::Locale("en_US_POSIX"),
                                 status);
    format.setTimeZone(*zone);
    for (std::size_t i = 0; i < times.size(); ++i) {
        char number[16];
        // A width of two keeps the column straight when the tenth entry appears.
        std::snprintf(number, sizeof number, "%2d", static_cast<int>(i + 1));
        icu::UnicodeString text;
        format.format(static_cast<UDate>(times[i]) * 1000.0, text);
        std::string utf8;
        text.toUTF8String(utf8);
        out += "\n  " + std::string(number) + ". " + utf8;
    }
    return out;
}

}  // namespace

ZINTU_TEXT_TOOL(CronOperation){
    .operation = opensInWorkbench({.id = "time.cron",
                                   .title = "Cron Explainer",
                                   .icon = "timer",
                                   .category = OperationCategory::time,
                                   .keywords = {"cron", "crontab", "schedule", "next fire",
                                                "cron expression"}}),
    .shortName = "cron",
    .blurb = "Explain a 5-field cron expression and list its next 10 fire times.",
    .inputPlaceholder = "*/15 9-17 * * 1-5",
    .sampleInput = "*/15 9-17 * * 1-5",
    .transform = cronTransform,
};

}  // namespace zintu::texttools
