#pragma once

#include <string_view>

namespace zintu {

// The most of one line, field or string of text from outside that any reader holds, in UTF-16
// units (8 Mi): a reader refuses the file, saying what passed it, rather than hold whatever one
// line claims. Delimited fields and records, the lines of contacts, calendars and checksum lists,
// and JSON strings all keep it.
inline constexpr long long kTextLengthBound = 8LL << 20;

// The length of UTF-8 text in those units: continuation bytes add nothing, four-byte sequences two.
inline long long utf16Length(std::string_view utf8) {
    long long length = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte & 0xC0) != 0x80) length += byte >= 0xF0 ? 2 : 1;
    }
    return length;
}

}  // namespace zintu
