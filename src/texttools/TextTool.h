#pragma once

#include "framework/Operation.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zintu::texttools {

// A problem with the input that the person should read: the workbench shows `what()` as it is.
class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// A value as the tools' messages name it: between straight double quotes.
inline std::string withQuotes(std::string_view value) { return "\"" + std::string(value) + "\""; }

// One option control of a tool. The default is kept as the option text the transform reads.
struct ToolControl {
    enum class Kind { toggle, choice, stepper, field };

    Kind kind = Kind::toggle;
    std::string key;
    std::string label;
    std::vector<std::string> options;  // choice
    std::int64_t low = 0;              // stepper, inclusive
    std::int64_t high = 0;             // stepper, inclusive
    std::string value;                 // the default as option text
    std::string placeholder;           // field
    // A field whose default is the person's own setting (this key), `value` when unset.
    std::string settingKey;

    static ToolControl toggle(std::string key, std::string label, bool value);
    static ToolControl choice(std::string key, std::string label, std::vector<std::string> options,
                              std::string value);
    static ToolControl stepper(std::string key, std::string label, std::int64_t low, std::int64_t high,
                               std::int64_t value);
    static ToolControl field(std::string key, std::string label, std::string value, std::string placeholder);
};

// The option values of one run: control key to text ("true"/"false", decimal, or the text).
struct ToolOptions {
    std::map<std::string, std::string> values;

    static ToolOptions defaults(const std::vector<ToolControl>& controls);

    std::string string(const std::string& key, const std::string& fallback) const;
    bool boolean(const std::string& key) const;
    std::int64_t integer(const std::string& key, std::int64_t fallback) const;
};

// Synchronous, stateless, callable from any thread; bad input throws ToolError.
using Transform = std::string (*)(std::string_view input, const ToolOptions& options);

// One text tool: what the palette, the workbench and the operation know of it.
struct TextTool {
    // What the registry, the palette and the command line know of it, as opensInWorkbench makes it.
    OperationDescriptor operation{};
    std::string shortName{};
    std::string blurb{};
    std::string inputPlaceholder{};
    std::string outputExtension = "txt";
    bool isGenerator = false;
    std::vector<ToolControl> controls{};
    std::string sampleInput{};
    Transform transform = nullptr;
};

// A tool's descriptor: `operation` opening in the workbench, with no input or exactly one file
// whose lower-cased extension is one of `seedExtensions`.
OperationDescriptor opensInWorkbench(OperationDescriptor operation, const QStringList& seedExtensions = {});

// Reads a decimal integer the way option texts are written: an optional sign, ASCII digits,
// nothing else, within 64 bits.
bool parseInteger(std::string_view text, std::int64_t& value);

}  // namespace zintu::texttools
