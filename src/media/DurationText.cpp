#include "media/DurationText.h"

#include <cmath>
#include <limits>

namespace zintu {

QString formatMinutesSeconds(double seconds) {
    const double rounded = std::round(seconds);
    qint64 t = 0;
    if (rounded > 0) {
        t = rounded < 9.2e18 ? qint64(rounded) : std::numeric_limits<qint64>::max();
    }
    return QString::asprintf("%lld:%02lld", static_cast<long long>(t / 60), static_cast<long long>(t % 60));
}

}  // namespace zintu
