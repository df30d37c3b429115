/*
 * Reads a date-time into a clock reading plus a separate zone offset, and combines the two into an
 * instant on request. The parser moves one position past the fixed 19 characters, the fraction and
 * the zone, giving nothing on any mismatch. The reading is labelled UTC whatever the zone, so no
 * local clock change can shift it.
 */
#include "platform/InternetDateTime.h"

namespace zintu {

namespace {

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\v\f";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

std::optional<qint64> InternetDateTime::utcMilliseconds() const {
    if (!offsetSeconds) return std::nullopt;
    QDateTime utc = local;
    utc.setTimeSpec(Qt::UTC);
    // A zone ahead of UTC reads later, so its offset is subtracted: 10:00 at +02:00 is 08:00 UTC.
    return utc.toMSecsSinceEpoch() - qint64(*offsetSeconds) * 1000;
}

std::optional<InternetDateTime> parseInternetDateTime(std::string_view raw, bool zoneRequired) {
    const std::string_view text = trimmed(raw);
    const auto digits = [&](size_t at, size_t count, int& value) {
        if (at + count > text.size()) return false;
        value = 0;
        for (size_t i = at; i < at + count; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            value = value * 10 + (text[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    // The length test comes first because the separators are indexed directly.
    if (text.size() < 19 || !digits(0, 4, year) || text[4] != '-' || !digits(5, 2, month) || text[7] != '-' ||
        !digits(8, 2, day) || text[10] != 'T' || !digits(11, 2, hour) || text[13] != ':' ||
        !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second))
        return std::nullopt;
    size_t at = 19;
    int milliseconds = 0;
    if (at < text.size() && text[at] == '.') {
        const size_t begin = ++at;
        // ".25" gives 200 + 50; after three digits the scale is 0, so further digits are accepted
        // but dropped, not rounded.
        int scale = 100;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
            milliseconds += (text[at] - '0') * scale;
            scale /= 10;
            ++at;
        }
        if (at == begin) return std::nullopt;
    }
    std::optional<int> offset;
    if (at < text.size() && text[at] == 'Z') {
        offset = 0;
        ++at;
    } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        int hours, minutes;
        // Two hour digits prove only that at + 2 exists, hence the bound before the colon is read.
        if (!digits(at + 1, 2, hours) || at + 3 >= text.size() || text[at + 3] != ':' ||
            !digits(at + 4, 2, minutes) || hours > 23 || minutes > 59)
            return std::nullopt;
        offset = (text[at] == '-' ? -1 : 1) * (hours * 3600 + minutes * 60);
        at += 6;
    }
    if (at != text.size() || (zoneRequired && !offset)) return std::nullopt;
    const QDate date(year, month, day);
    const QTime time(hour, minute, second, milliseconds);
    // Digits alone would let through February 30, hour 24 or second 60.
    if (!date.isValid() || !time.isValid()) return std::nullopt;
    return InternetDateTime{QDateTime(date, time, Qt::UTC), offset};
}

}  // namespace zintu
