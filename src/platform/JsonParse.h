#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace zintu {

// Arrays and objects nested deeper than this are refused before a parser sees the text, so that
// every recursive parse and walk of a document stays within a bounded stack whatever the input.
inline constexpr int kJsonNestingLimit = 512;

// Why parseJson refused a text: too deeply nested (what() says how deep it may go), or not JSON
// (what() is the parser's message).
class JsonRefused : public std::runtime_error {
public:
    JsonRefused(bool tooDeep, const std::string& what) : std::runtime_error(what), m_tooDeep(tooDeep) {}
    bool tooDeep() const { return m_tooDeep; }

private:
    bool m_tooDeep;
};

// Whether arrays and objects nest deeper than `limit`, counted without parsing (strings skipped):
// parsers' own depth hooks can cost time quadratic in an array's length.
inline bool jsonNestsDeeperThan(std::string_view text, int limit) {
    int depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The one parse of outside JSON: the nesting is checked first, then the text parsed. Throws
// JsonRefused.
template <class Json = nlohmann::json>
Json parseJson(std::string_view bytes, int limit = kJsonNestingLimit) {
    if (jsonNestsDeeperThan(bytes, limit))
        throw JsonRefused(true, "nested more than " + std::to_string(limit) + " levels deep");
    try {
        return Json::parse(bytes);
    } catch (const typename Json::exception& error) {
        throw JsonRefused(false, error.what());
    }
}

}  // namespace zintu
