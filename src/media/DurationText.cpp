#include "media/DurationText.h"

#include <cmath>
#include <limits>

namespace zintu {

namespace {

// `value` rounded to a whole number, halves away from zero; negative results are 0 and results
// past the 64-bit range the largest 64-bit number.
long long roundedCount(double value) {
    const double rounded = std::round(value);
    if (!(rounded > 0)) return 0;
    return rounded < 9.2e18 ? static_cast<long long>(rounded) : std::numeric_limits<long long>::max();
}

}  // namespace

QString formatMinutesSeconds(double seconds) {
    const long long t = roundedCount(seconds);
    return QString::asprintf("%lld:%02lld", t / 60, t % 60);
}

QString formatMinutesSecondsTenths(double seconds) {
    const long long tenths = roundedCount(seconds * 10);
    const long long whole = tenths / 10;
    return QString::asprintf("%lld:%02lld.%lld", whole / 60, whole % 60, tenths % 10);
}

}  // namespace zintu
