#pragma once

#include <string_view>

namespace zintu {

// Whether arrays and objects in a JSON text nest deeper than `limit`, counted without parsing
// (strings skipped). Checked before a parser or a recursive walk sees the document, so that one
// built to exhaust the stack is refused first; parsers' own depth hooks can cost time quadratic in
// an array's length.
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

}  // namespace zintu
