#pragma once

#include <QDateTime>

#include <optional>
#include <string_view>

namespace zintu {

// A date-time as files write it: "2024-05-01T10:00:00", optionally with fractional seconds, and
// then "Z" or an offset "+02:00". Strict: the whole text (after trimming blanks and line breaks),
// a capital T, colons in the offset.
struct InternetDateTime {
    QDateTime local;                   // the clock reading, fractional milliseconds included
    std::optional<int> offsetSeconds;  // 0 for "Z"; none when the text names no zone

    // The instant, when the text names a zone.
    std::optional<qint64> utcMilliseconds() const;
};

std::optional<InternetDateTime> parseInternetDateTime(std::string_view text, bool zoneRequired);

}  // namespace zintu
