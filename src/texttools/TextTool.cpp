/*
 * Builds the option controls of text tools, reads option values back from text, and fills in the
 * descriptor that opens a tool in the workbench. Each control carries its default as text;
 * ToolOptions::defaults gathers these into a map by key, and the typed getters interpret that text
 * on each call. A getter never fails: a missing or unreadable value gives the fallback, or false
 * for a boolean.
 */
#include "texttools/TextTool.h"

#include <limits>

namespace zintu::texttools {

ToolControl ToolControl::toggle(std::string key, std::string label, bool value) {
    ToolControl c;
    c.kind = Kind::toggle;
    c.key = std::move(key);
    c.label = std::move(label);
    // This spelling matters: ToolOptions::boolean takes exactly "true" as true and any other text
    // as false.
    c.value = value ? "true" : "false";
    return c;
}

ToolControl ToolControl::choice(std::string key, std::string label, std::vector<std::string> options,
                                std::string value) {
    ToolControl c;
    c.kind = Kind::choice;
    c.key = std::move(key);
    c.label = std::move(label);
    c.options = std::move(options);
    c.value = std::move(value);
    return c;
}

ToolControl ToolControl::stepper(std::string key, std::string label, std::int64_t low, std::int64_t high,
                                 std::int64_t value) {
    ToolControl c;
    c.kind = Kind::stepper;
    c.key = std::move(key);
    c.label = std::move(label);
    c.low = low;
    c.high = high;
    c.value = std::to_string(value);
    return c;
}

ToolControl ToolControl::field(std::string key, std::string label, std::string value,
                               std::string placeholder) {
    ToolControl c;
    c.kind = Kind::field;
    c.key = std::move(key);
    c.label = std::move(label);
    c.value = std::move(value);
    c.placeholder = std::move(placeholder);
    return c;
}

ToolOptions ToolOptions::defaults(const std::vector<ToolControl>& controls) {
    ToolOptions options;
    // Should two controls share a key, the later one's default wins.
    for (const ToolControl& c : controls) options.values[c.key] = c.value;
    return options;
}

std::string ToolOptions::string(const std::string& key, const std::string& fallback) const {
    const auto it = values.find(key);
    return it == values.end() ? fallback : it->second;
}

bool ToolOptions::boolean(const std::string& key) const {
    const auto it = values.find(key);
    return it != values.end() && it->second == "true";
}

std::int64_t ToolOptions::integer(const std::string& key, std::int64_t fallback) const {
    const auto it = values.find(key);
    if (it == values.end()) return fallback;
    std::int64_t value = 0;
    // Text that is no integer gives the fallback too. A stepper's low and high are not applied
    // here.
    return parseInteger(it->second, value) ? value : fallback;
}

// Writes value only on success, so a caller's variable keeps what it had when the text is refused.
bool parseInteger(std::string_view text, std::int64_t& value) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    // Refuses a lone sign as well as empty text, since the sign is already taken off.
    if (text.empty()) return false;
    std::int64_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Negative numbers are accumulated downwards so that the smallest value fits.
        if (__builtin_mul_overflow(result, 10, &result)) return false;
        // For "-42" the result goes 0, -4, then -40 and -42.
        if (negative ? __builtin_sub_overflow(result, digit, &result)
                     : __builtin_add_overflow(result, digit, &result))
            return false;
    }
    value = result;
    return true;
}

// Replaces only accepts and view of the descriptor it is given. A list of "json" and an empty name
// accepts at most one json file; an empty list accepts none.
OperationDescriptor opensInWorkbench(OperationDescriptor operation, const QStringList& seedExtensions) {
    InputKind seed;
    // A name without an extension is never a seed file, whatever the list holds.
    for (const QString& extension : seedExtensions)
        if (!extension.isEmpty()) seed.extensions.append(extension);
    // With nothing to match, no file at all: a kind without criteria would match every file.
    operation.accepts = {.kinds = {seed}, .minimum = 0, .maximum = seed.extensions.isEmpty() ? 0 : 1};
    operation.view = QUrl(QStringLiteral("qrc:/Zintu/TextTools/TextWorkbench.qml"));
    return operation;
}

}  // namespace zintu::texttools
