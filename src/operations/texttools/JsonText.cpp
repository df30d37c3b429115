/*
 * Turns parsed JSON back into text, either as a whole document, compact or indented, or as the
 * plain text of a single value. The writer walks the tree with its own stack of open containers
 * instead of recursion, so deep nesting does not use up the call stack. Object keys can be sorted
 * on the way by a comparison that ignores case and reads digit runs as numbers. An optional table
 * from the parser supplies the original spelling of numbers.
 */
#include "operations/texttools/JsonText.h"

#include "textcodec/Utf8.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace zintu::texttools {

// Compares code points after simple case folding, but takes a run of digits as one number, so "a2"
// comes before "a10".
bool jsonKeyLess(std::string_view a, std::string_view b) {
    const std::u32string x = decodeUtf8(a);
    const std::u32string y = decodeUtf8(b);
    const auto isDigit = [](char32_t c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0, j = 0;
    while (i < x.size() && j < y.size()) {
        if (isDigit(x[i]) && isDigit(y[j])) {
            std::size_t ei = i, ej = j;
            while (ei < x.size() && isDigit(x[ei])) ++ei;
            while (ej < y.size() && isDigit(y[ej])) ++ej;
            // Skips leading zeros but keeps at least one digit, so "000" is compared as "0".
            std::size_t si = i, sj = j;
            while (si + 1 < ei && x[si] == '0') ++si;
            while (sj + 1 < ej && y[sj] == '0') ++sj;
            // Without leading zeros, the longer run is the larger number, and equal lengths
            // compare digit by digit. Nothing is converted to an integer, so long runs cannot
            // overflow.
            if (ei - si != ej - sj) return ei - si < ej - sj;
            for (std::size_t k = 0; k < ei - si; ++k)
                if (x[si + k] != y[sj + k]) return x[si + k] < y[sj + k];
            i = ei;
            j = ej;
            continue;
        }
        const UChar32 fx = u_foldCase(static_cast<UChar32>(x[i]), U_FOLD_CASE_DEFAULT);
        const UChar32 fy = u_foldCase(static_cast<UChar32>(y[j]), U_FOLD_CASE_DEFAULT);
        if (fx != fy) return fx < fy;
        ++i;
        ++j;
    }
    // At least one side is used up here, so the key that is a prefix of the other sorts first.
    if (x.size() - i != y.size() - j) return x.size() - i < y.size() - j;
    return a < b;  // equal but for case or leading zeros: still one fixed order
}

namespace {

using Json = OrderedJson;

// One open array or object: its members in writing order and how far the writer got.
struct Frame {
    // This and the member pointers refer into the caller's document, which must stay unchanged
    // while it is written.
    const Json* value;
    std::vector<std::pair<const std::string*, const Json*>> members;
    std::size_t next = 0;
};

void newline(std::string& out, std::size_t depth) {
    out.push_back('\n');
    out.append(depth * 2, ' ');
}

}  // namespace

// Opening a container writes its bracket and pushes a frame; the loop then writes one member per
// turn. With a null `numbers`, numbers are written by dump().
std::string writeJson(const Json& root, bool pretty, bool sortKeys, const ParsedJson<Json>* numbers) {
    std::string out;
    std::vector<Frame> stack;
    const auto open = [&](const Json& value) {
        if (!value.is_structured()) {
            // Scalars: JSON's own string forms, "/" as it is; numbers with the digits they came with.
            out += numbers && value.is_number() ? numbers->numberText(value) : value.dump();
            return;
        }
        Frame frame{&value, {}, 0};
        if (value.is_object()) {
            for (auto it = value.begin(); it != value.end(); ++it)
                frame.members.emplace_back(&it.key(), &it.value());
            if (sortKeys)
                std::stable_sort(
                    frame.members.begin(), frame.members.end(),
                    [](const auto& l, const auto& r) { return jsonKeyLess(*l.first, *r.first); });
        } else {
            for (const Json& element : value) frame.members.emplace_back(nullptr, &element);
        }
        if (frame.members.empty()) {
            out += value.is_object() ? "{}" : "[]";
            return;
        }
        out.push_back(value.is_object() ? '{' : '[');
        stack.push_back(std::move(frame));
    };
    // A scalar or empty root is fully written here and leaves the stack empty, so the loop does
    // not run.
    open(root);
    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.next == top.members.size()) {
            const bool object = top.value->is_object();
            stack.pop_back();
            // The frame is popped first, so the closing bracket is indented like the line that
            // opened it, one level less than the members.
            if (pretty) newline(out, stack.size());
            out.push_back(object ? '}' : ']');
            continue;
        }
        if (top.next > 0) out.push_back(',');
        if (pretty) newline(out, stack.size());
        // The position advances and the pair is copied before open() can move the frames.
        const auto [key, value] = top.members[top.next++];
        // Array elements carry a null key, so only object members get a name.
        if (key) {
            out += Json(*key).dump();
            out += pretty ? " : " : ":";
        }
        open(*value);  // may grow the stack: `top` is not used after this
    }
    return out;
}

// Strings come back without quotes or escapes, and containers as compact JSON in their existing
// order.
std::string jsonPlainText(const Json& value, const ParsedJson<Json>* numbers) {
    if (value.is_string()) return value.get_ref<const std::string&>();
    if (value.is_number_float()) {
        // This comes before the lookup in `numbers`, so a whole double such as 1000.0 gives "1000"
        // whatever its source spelling. The bound is 2^53, which keeps the text within 16 digits
        // and a sign. Numbers inside containers go through writeJson and are not shortened.
        const double v = value.get<double>();
        // A reader that keeps every number as a double writes 5.0 as 5.
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9.007199254740992e15) {
            char text[32];
            std::snprintf(text, sizeof text, "%.0f", v);
            return text;
        }
    }
    if (value.is_structured()) return writeJson(value, false, false, numbers);
    return numbers && value.is_number() ? numbers->numberText(value) : value.dump();
}

}  // namespace zintu::texttools
