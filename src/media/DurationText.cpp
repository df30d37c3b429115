/*
 * Turns seconds into short display text. Each form is rounded once, in the smallest unit it shows,
 * and the resulting integer is then split, so a carry travels up into the larger units.
 */
#include "media/DurationText.h"

#include <cmath>
#include <limits>

namespace zintu {

namespace {

// `value` rounded to a whole number, halves away from zero; negative results are 0 and results
// past the 64-bit range the largest 64-bit number.
long long roundedCount(double value) {
    const double rounded = std::round(value);
    // Negated so that NaN, for which the comparison is false, gives 0 too.
    if (!(rounded > 0)) return 0;
    // 9.2e18 lies just under 2^63, so the cast cannot overflow.
    return rounded < 9.2e18 ? static_cast<long long>(rounded) : std::numeric_limits<long long>::max();
}

}  // namespace

QString formatMinutesSeconds(double seconds) {
    const long long t = roundedCount(seconds);
    return QString::asprintf("%lld:%02lld", t / 60, t % 60);
}

QString formatMinutesSecondsTenths(double seconds) {
    // 59.96 s rounds to 600 tenths, which split into 60 whole seconds and 0: "1:00.0".
    const long long tenths = roundedCount(seconds * 10);
    const long long whole = tenths / 10;
    return QString::asprintf("%lld:%02lld.%lld", whole / 60, whole % 60, tenths % 10);
}

QString formatTimePosition(double seconds) {
    constexpr double kHour = 3600;
    constexpr double kDay = 24 * kHour;
    constexpr double kYear = 365.25 * kDay;
    if (!(seconds >= kHour)) return formatMinutesSecondsTenths(seconds);
    if (seconds < 2 * kDay) {
        const long long t = roundedCount(seconds);
        return QString::asprintf("%lld:%02lld:%02lld", t / 3600, t / 60 % 60, t % 60);
    }
    // From two days up the count is at least 2, so the plural fits.
    if (seconds < 2 * kYear) return QString::asprintf("%lld days", roundedCount(seconds / kDay));
    return QString::asprintf("%lld years", roundedCount(seconds / kYear));
}

}  // namespace zintu
