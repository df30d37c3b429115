#pragma once

#include "platform/SecureRandom.h"
#include "texttools/TextToolOperation.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintu::texttools {

// Every tool of the family, in no particular order (the registration list orders them), and one
// by id (null when there is none).
const std::vector<const TextTool*>& allTextTools();
const TextTool* findTextTool(std::string_view id);
// Adds a tool to allTextTools; ZINTU_TEXT_TOOL calls it.
bool listTextTool(const TextTool& tool);

// ---- shared pieces
std::vector<std::string> hexByteStrings(std::string_view bytes);
std::string decodeHexBytes(std::string_view text);

enum class HashAlgorithm { sha256, sha1, sha384, sha512, md5 };
std::string digestBytes(HashAlgorithm algorithm, std::string_view bytes);
// The raw HMAC of `message` under `key`; sha256, sha512 or sha1.
std::string hmacBytes(HashAlgorithm algorithm, std::string_view key, std::string_view message);

std::string encodePunycode(std::string_view label);
std::string decodePunycode(std::string_view label);
std::string encodeQuotedPrintable(std::string_view text);
std::string decodeQuotedPrintable(std::string_view text);
std::string encodeBase32(std::string_view bytes);
std::string decodeBase32(std::string_view text);
std::string encodeBase64(std::string_view bytes);

// The generators with their clock and random source given, as the transforms call them.
std::string generateUUIDs(const ToolOptions& options, const RandomDraw& draw, double nowSeconds);
std::string generatePasswords(const ToolOptions& options, const RandomDraw& draw);
std::string generateNanoIDs(const ToolOptions& options, const RandomDraw& draw);
// `clock` gives seconds since 1970 and is read once per identifier.
std::string generateULIDs(const ToolOptions& options, const RandomDraw& draw, double (*clock)());
std::string generateLorem(const ToolOptions& options, const RandomDraw& draw);
// `length` Crockford base-32 digits of `value`, the most significant first.
std::string encodeULIDTime(std::uint64_t value, int length);
// The token decoder with the clock its claim times are measured from.
std::string decodeJWT(std::string_view input, double nowSeconds);

// The moment and the zone the time tools read: the system's, unless one was set (tests do).
struct ToolClock {
    double nowSeconds = 0;
    std::string zoneId;  // an IANA identifier
};
ToolClock currentToolClock();
void setToolClock(std::optional<ToolClock> clock);

}  // namespace zintu::texttools

// Defines a text tool, its operation class and its record in one:
//     ZINTU_TEXT_TOOL(Base64Operation){.operation = opensInWorkbench({...}), ..., .transform = ...};
// The descriptor is the record's own, bound before any initialiser runs, so the record may be
// defined after it.
#define ZINTU_TEXT_TOOL(Class)                                                       \
    class Class final : public ::zintu::texttools::TextToolOperation<Class> {        \
    public:                                                                          \
        static const ::zintu::texttools::TextTool record;                            \
        static const ::zintu::OperationDescriptor& descriptor;                       \
    };                                                                               \
    ZINTU_LIST_OPERATION(Class);                                                     \
    [[maybe_unused]] static const bool zintuTextTool##Class =                        \
        ::zintu::texttools::listTextTool(Class::record);                             \
    const ::zintu::OperationDescriptor& Class::descriptor = Class::record.operation; \
    const ::zintu::texttools::TextTool Class::record
