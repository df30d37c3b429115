#pragma once

#include "platform/SecureRandom.h"
#include "texttools/TextTool.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zintu::texttools {

// ---- the records, in registration order (TextToolCatalog.cpp lists them)
const TextTool& uuidTool();
const TextTool& passwordTool();
const TextTool& base64Tool();
const TextTool& caseTool();
const TextTool& jsonFormatTool();
const TextTool& slugTool();
const TextTool& xmlFormatTool();
const TextTool& xmlJsonTool();
const TextTool& xpathTool();
const TextTool& jsonPathTool();
const TextTool& urlEncodeTool();
const TextTool& htmlEscapeTool();
const TextTool& xmlEscapeTool();
const TextTool& jsStringEscapeTool();
const TextTool& sqlEscapeTool();
const TextTool& csvFieldEscapeTool();
const TextTool& backslashEscapeTool();
const TextTool& unicodeEscapeTool();
const TextTool& numberBaseTool();
const TextTool& hexBytesTool();
const TextTool& hashTool();
const TextTool& hmacTool();
const TextTool& punycodeTool();
const TextTool& quotedPrintableTool();
const TextTool& base32Tool();
const TextTool& timestampTool();
const TextTool& timezoneTool();
const TextTool& dateMathTool();
const TextTool& unitTool();
const TextTool& cronTool();
const TextTool& nanoIDTool();
const TextTool& ulidTool();
const TextTool& loremIpsumTool();
const TextTool& jwtDecodeTool();
const TextTool& regexTesterTool();
const TextTool& queryStringTool();
const TextTool& urlParseTool();
const TextTool& ipCalcTool();
const TextTool& httpStatusTool();
const TextTool& userAgentTool();
const TextTool& colorConvertTool();
const TextTool& wcagContrastTool();
const TextTool& gradientCSSTool();

// Every tool in registration order, and one by id (null when there is none).
const std::vector<const TextTool*>& allTextTools();
const TextTool* findTextTool(std::string_view id);

// ---- shared pieces
std::string decodeNumericCharacterReferences(std::string_view text);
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
