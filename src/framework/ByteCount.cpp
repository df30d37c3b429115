/*
 * Divides a byte count by 1000 until its rounded value fits the unit, then trims trailing zeros.
 */
#include "framework/ByteCount.h"

#include <cmath>
#include <cstdlib>

namespace zintu {

QString formatByteCount(qint64 bytes) {
    if (bytes == 0) return QStringLiteral("Zero KB");
    if (std::llabs(bytes) < 1000)
        return QString::number(bytes) +
               (std::llabs(bytes) == 1 ? QStringLiteral(" byte") : QStringLiteral(" bytes"));
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    double value = static_cast<double>(bytes) / 1000;
    int unit = 0;
    while (unit < 5) {
        const double factor = std::pow(10.0, decimals[unit]);
        // Tests the value as it will be rounded for display: 999999 bytes is 999.999 KB, which
        // would print as "1000 KB", so it moves on to "1 MB".
        if (std::abs(std::round(value * factor) / factor) < 1000) break;
        value /= 1000;
        ++unit;
    }
    QString number = QString::number(value, 'f', decimals[unit]);
    // Without this check, the zeros of a whole number would go too, turning "100" into "1".
    if (number.contains(u'.')) {
        while (number.endsWith(u'0')) number.chop(1);
        if (number.endsWith(u'.')) number.chop(1);
    }
    return number + u' ' + QLatin1String(units[unit]);
}

}  // namespace zintu
