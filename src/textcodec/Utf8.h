#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zintu {

bool isValidUtf8(std::string_view bytes);
// The scalars of UTF-8 text; a malformed sequence reads as U+FFFD.
std::u32string decodeUtf8(std::string_view text);
// The scalar at byte `i` and its length in bytes (a malformed byte reads as U+FFFD of length 1).
std::size_t scalarAt(std::string_view text, std::size_t i, char32_t& scalar);
// `text` without the Unicode white space (line ends included) at either end.
std::string_view trimUnicodeWhiteSpace(std::string_view text);
// `text` without the space separators and tabs at either end; line ends stay.
std::string_view trimSpacesAndTabs(std::string_view text);
void appendUtf8(std::string& out, char32_t scalar);
std::string encodeUtf8(std::u32string_view scalars);
inline bool isScalarValue(std::uint64_t v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

}  // namespace zintu
