// Web text tools: JSON Web Tokens, regular expressions, query strings and URLs.

#include "operations/texttools/JsonText.h"
#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>
#include <unicode/utypes.h>
#include <uriparser/Uri.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>

namespace zintu::texttools {

namespace {

std::vector<std::string_view> splitKeepingEmpty(std::string_view text, char separator) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        fields.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

// ---- JSON Web Token

// Strict RFC 4648 Base64: the alphabet, and "=" only to pad the last group.
bool decodeBase64(std::string_view text, std::string& out) {
    static const std::array<signed char, 256> table = [] {
        std::array<signed char, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    if (text.size() % 4 != 0) return false;
    out.clear();
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = text[i + k];
            int v = 0;
            if (c == '=' && last && k >= 2) {
                ++pad;
            } else {
                v = table[static_cast<unsigned char>(c)];
                if (v < 0 || pad > 0) return false;
            }
            group = (group << 6) | static_cast<std::uint32_t>(v);
        }
        out.push_back(static_cast<char>(group >> 16));
        if (pad < 2) out.push_back(static_cast<char>(group >> 8));
        if (pad < 1) out.push_back(static_cast<char>(group));
    }
    return true;
}

std::unique_ptr<ParsedJson<OrderedJson>> decodeTokenSegment(std::string_view segment,
                                                            const std::string& label) {
    std::string text(segment);
    for (char& c : text) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    while (text.size() % 4 != 0) text.push_back('=');
    std::string bytes;
    if (!decodeBase64(text, bytes)) throw ToolError("The " + label + " isn't valid base64url.");
    const auto invalid = [&] { return ToolError("The " + label + " isn't valid JSON."); };
    try {
        return std::make_unique<ParsedJson<OrderedJson>>(bytes);
    } catch (const JsonRefused&) {
        throw invalid();
    }
}

std::string renderTokenJson(const ParsedJson<OrderedJson>& document) {
    const OrderedJson& value = document.root();
    if (value.is_null()) return "null";
    if (!value.is_structured()) throw ToolError("Couldn't render the decoded JSON.");
    try {
        std::string text = writeJson(value, true, true, &document);
        if (!isValidUtf8(text)) throw ToolError("Couldn't render the decoded JSON.");
        return text;
    } catch (const nlohmann::json::exception&) {
        throw ToolError("Couldn't render the decoded JSON.");
    }
}

// Days since 1970-01-01 to a proleptic Gregorian date.
void civilFromDays(std::int64_t z, std::int64_t& year, unsigned& month, unsigned& day) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2);
}

// Whole seconds, the fraction dropped towards the past.
std::string isoUTC(double t) {
    // Far beyond any calendar a token means: a date this large has no ISO text.
    if (!std::isfinite(t) || std::fabs(t) > 1e15) return "out of range";
    const auto seconds = static_cast<std::int64_t>(std::floor(t));
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    std::int64_t year = 0;
    unsigned month = 0, day = 0;
    civilFromDays(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02dZ", static_cast<long long>(year), month,
                  day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                  static_cast<int>(rest % 60));
    return text;
}

std::string relativeText(double t, double now) {
    const double d = t - now;
    const double a = std::fabs(d);
    if (!(a >= 1)) return std::isnan(a) ? "unknown" : "now";
    double amount = 0;
    const char* unit = nullptr;
    if (a < 60) {
        amount = a;
        unit = "second";
    } else if (a < 3600) {
        amount = a / 60;
        unit = "minute";
    } else if (a < 86400) {
        amount = a / 3600;
        unit = "hour";
    } else {
        amount = a / 86400;
        unit = "day";
    }
    amount = std::round(amount);
    char number[400];
    std::snprintf(number, sizeof number, "%.0f", amount);
    return std::string(number) + " " + unit + (amount == 1 ? "" : "s") + (d < 0 ? " ago" : " from now");
}

double wallClockSeconds() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

std::string jwtTransform(std::string_view input, const ToolOptions&) {
    return decodeJWT(input, wallClockSeconds());
}

// ---- regular expressions

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

std::string regexErrorSentence(UErrorCode code) {
    switch (code) {
        case U_REGEX_MISMATCHED_PAREN:
            return "a parenthesis is not matched";
        case U_REGEX_MISSING_CLOSE_BRACKET:
            return "a set is missing its closing bracket";
        case U_REGEX_RULE_SYNTAX:
            return "the syntax is not valid";
        case U_REGEX_BAD_ESCAPE_SEQUENCE:
            return "an escape sequence is not valid";
        case U_REGEX_PROPERTY_SYNTAX:
            return "a property expression is not valid";
        case U_REGEX_BAD_INTERVAL:
            return "a {min,max} interval is not valid";
        case U_REGEX_MAX_LT_MIN:
            return "an interval’s maximum is below its minimum";
        case U_REGEX_INVALID_BACK_REF:
            return "a back-reference names a group that does not exist";
        case U_REGEX_INVALID_FLAG:
            return "a flag is not valid";
        case U_REGEX_LOOK_BEHIND_LIMIT:
            return "a look-behind must have a bounded length";
        case U_REGEX_SET_CONTAINS_STRING:
            return "a set may not contain a string";
        case U_REGEX_NUMBER_TOO_BIG:
            return "a number is too big";
        case U_REGEX_INVALID_RANGE:
            return "a range’s end comes before its start";
        case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
            return "a capture group name is not valid";
        case U_REGEX_PATTERN_TOO_BIG:
            return "the pattern is too big";
        case U_ILLEGAL_ARGUMENT_ERROR:
            return "the pattern is not valid";
        default:
            return std::string("the pattern is not valid (") + u_errorName(code) + ")";
    }
}

std::string regexTransform(std::string_view input, const ToolOptions& options) {
    const std::string pattern = options.string("pattern", "");
    if (pattern.empty()) throw ToolError("Enter a regex pattern.");
    uint32_t flags = 0;
    if (options.boolean("i")) flags |= UREGEX_CASE_INSENSITIVE;
    if (options.boolean("m")) flags |= UREGEX_MULTILINE;
    if (options.boolean("s")) flags |= UREGEX_DOTALL;
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    const icu::UnicodeString patternText = icu::UnicodeString::fromUTF8(pattern);
    std::unique_ptr<icu::RegexPattern> compiled(
        icu::RegexPattern::compile(patternText, flags, where, status));
    if (U_FAILURE(status) || !compiled) {
        // The engine counts lines from 1 and columns within the line; the message counts the whole pattern.
        std::int64_t position = std::max<int32_t>(where.offset, 0);
        for (int32_t line = 1, i = 0; line < where.line && i < patternText.length(); ++i) {
            if (patternText[i] == u'\n') ++line;
            ++position;
        }
        throw ToolError("That isn\u2019t a valid regular expression \u2014 " + regexErrorSentence(status) +
                        " at position " + std::to_string(position));
    }
    const icu::UnicodeString subject = icu::UnicodeString::fromUTF8(
        icu::StringPiece(input.data(), static_cast<int32_t>(std::min<std::size_t>(input.size(), INT32_MAX))));
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(subject, status));
    if (U_FAILURE(status) || !matcher) throw std::runtime_error("regex matcher");
    // A pattern that backtracks without end is stopped instead of holding the worker.
    matcher->setTimeLimit(1000, status);
    matcher->setStackLimit(8 * 1024 * 1024, status);
    const int32_t groups = matcher->groupCount();
    std::string body;
    std::int64_t count = 0;
    for (;;) {
        status = U_ZERO_ERROR;
        const bool found = matcher->find(status);
        if (status == U_REGEX_TIME_OUT || status == U_REGEX_STACK_OVERFLOW)
            throw ToolError("Matching stopped: this pattern takes too long on this text.");
        if (U_FAILURE(status)) throw ToolError(std::string("Matching failed: ") + u_errorName(status) + ".");
        if (!found) break;
        ++count;
        const int32_t start = matcher->start(status);
        const int32_t end = matcher->end(status);
        body += "\nMatch " + std::to_string(count) + " [" + std::to_string(start) + "\u2013" +
                std::to_string(end) + "]: " + utf8(matcher->group(status));
        for (int32_t g = 1; g <= groups; ++g) {
            body += "\n    group " + std::to_string(g) + ": ";
            body +=
                matcher->start(g, status) < 0 ? std::string("(no match)") : utf8(matcher->group(g, status));
        }
    }
    if (count == 0) return "No matches.";
    return std::to_string(count) + (count == 1 ? " match:" : " matches:") + body;
}

// ---- query strings

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes to bytes; nothing when an escape is cut short or the result is not UTF-8.
bool percentDecode(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        if (i + 2 >= text.size()) return false;
        const int hi = hexValue(text[i + 1]);
        const int lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    return isValidUtf8(out);
}

std::string decodeQueryComponent(std::string_view component) {
    std::string spaced(component);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    std::string decoded;
    return percentDecode(spaced, decoded) ? decoded : std::string(component);
}

std::string percentEncode(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.' || c == '~') {
            out.push_back(c);
        } else {
            out.push_back('%');
            out.push_back(kHex[b >> 4]);
            out.push_back(kHex[b & 15]);
        }
    }
    return out;
}

std::string queryValueText(const OrderedJson& value, const ParsedJson<OrderedJson>& numbers) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    if (value.is_null()) return {};
    if (value.is_number_float()) {
        // A whole number written with a fraction ("1.0") is the number 1.
        const double v = value.get<double>();
        if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 1e15)
            return std::to_string(static_cast<std::int64_t>(v));
    }
    if (value.is_number()) return numbers.numberText(value);
    return writeJson(value, false, false, &numbers);
}

std::string queryToJson(std::string_view text) {
    if (!text.empty() && text.front() == '?') text.remove_prefix(1);
    OrderedJson map = OrderedJson::object();
    for (const std::string_view field : splitKeepingEmpty(text, '&')) {
        if (field.empty()) continue;
        const std::size_t eq = field.find('=');
        const std::string key = decodeQueryComponent(field.substr(0, eq));
        const std::string value =
            eq == std::string_view::npos ? std::string() : decodeQueryComponent(field.substr(eq + 1));
        const auto it = map.find(key);
        if (it == map.end())
            map[key] = value;
        else if (it->is_array())
            it->push_back(value);
        else
            *it = OrderedJson::array({it->get<std::string>(), value});
    }
    try {
        return writeJson(map, true, true);
    } catch (const nlohmann::json::exception&) {
        throw ToolError("Couldn't build JSON from the query string.");
    }
}

std::string jsonToQuery(std::string_view text) {
    const auto refuse = [] { return ToolError(R"(Provide a JSON object, e.g. {"a":"1","b":["x","y"]}.)"); };
    std::unique_ptr<ParsedJson<OrderedJson>> parsed;
    try {
        parsed = std::make_unique<ParsedJson<OrderedJson>>(text);
    } catch (const JsonRefused&) {
        throw refuse();
    }
    const OrderedJson& document = parsed->root();
    if (!document.is_object()) throw refuse();
    std::vector<std::string> keys;
    for (auto it = document.begin(); it != document.end(); ++it) keys.push_back(it.key());
    std::sort(keys.begin(), keys.end());
    std::string out;
    const auto add = [&out, &parsed](const std::string& key, const OrderedJson& value) {
        if (!out.empty()) out.push_back('&');
        out += key + "=" + percentEncode(queryValueText(value, *parsed));
    };
    for (const std::string& key : keys) {
        const OrderedJson& value = document[key];
        const std::string encoded = percentEncode(key);
        if (value.is_array()) {
            for (const auto& element : value) add(encoded, element);
        } else {
            add(encoded, value);
        }
    }
    return out;
}

std::string queryStringTransform(std::string_view input, const ToolOptions& options) {
    const std::string_view text = trimUnicodeWhiteSpace(input);
    if (text.empty()) return {};
    try {
        if (options.string("mode", "Query\u2192JSON") == "Query\u2192JSON") return queryToJson(text);
        return jsonToQuery(text);
    } catch (const nlohmann::json::exception&) {
        throw ToolError("Couldn't build JSON from the query string.");
    }
}

// ---- URLs

std::string rangeText(const UriTextRangeA& range) {
    if (!range.first || !range.afterLast) return {};
    return std::string(range.first, static_cast<std::size_t>(range.afterLast - range.first));
}

std::string unescaped(std::string text) {
    std::vector<char> buffer(text.begin(), text.end());
    buffer.push_back('\0');
    const char* end = uriUnescapeInPlaceExA(buffer.data(), URI_FALSE, URI_BR_DONT_TOUCH);
    return std::string(buffer.data(), static_cast<std::size_t>(end - buffer.data()));
}

std::string urlParseTransform(std::string_view input, const ToolOptions&) {
    const std::string text(trimUnicodeWhiteSpace(input));
    if (text.empty()) return {};
    UriUriA uri{};
    const char* errorPos = nullptr;
    if (text.find('\0') != std::string::npos ||
        uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPos) != URI_SUCCESS)
        throw ToolError("Couldn't parse that as a URL.");
    const std::unique_ptr<UriUriA, void (*)(UriUriA*)> owner(&uri, [](UriUriA* u) { uriFreeUriMembersA(u); });

    std::vector<std::string> lines;
    const auto line = [&lines](const char* label, const std::string& value) {
        if (!value.empty()) lines.push_back(std::string(label) + ": " + value);
    };
    line("Scheme", rangeText(uri.scheme));
    const std::string userInfo = rangeText(uri.userInfo);
    const std::size_t colon = userInfo.find(':');
    line("User", unescaped(userInfo.substr(0, colon)));
    if (colon != std::string::npos) line("Password", unescaped(userInfo.substr(colon + 1)));
    line("Host", unescaped(rangeText(uri.hostText)));
    const std::string portText = rangeText(uri.portText);
    if (!portText.empty()) {
        std::int64_t port = 0;
        if (!parseInteger(portText, port)) throw ToolError("Couldn't parse that as a URL.");
        line("Port", std::to_string(port));
    }

    // The path runs from the end of the authority (or the scheme) to the query or fragment.
    const char* begin = text.data();
    const char* const textEnd = text.data() + text.size();
    const char* pathStart = begin;
    if (uri.portText.first)
        pathStart = uri.portText.afterLast;
    else if (uri.hostText.first)
        pathStart = uri.hostText.afterLast + ((uri.hostData.ip6 || uri.hostData.ipFuture.first) ? 1 : 0);
    else if (uri.scheme.first)
        pathStart = uri.scheme.afterLast + 1;
    const char* pathEnd = textEnd;
    if (uri.query.first)
        pathEnd = uri.query.first - 1;
    else if (uri.fragment.first)
        pathEnd = uri.fragment.first - 1;
    if (pathStart < pathEnd)
        line("Path", unescaped(std::string(pathStart, static_cast<std::size_t>(pathEnd - pathStart))));

    const std::string query = rangeText(uri.query);
    if (!query.empty()) {
        lines.emplace_back("Query:");
        for (const std::string_view item : splitKeepingEmpty(query, '&')) {
            const std::size_t eq = item.find('=');
            const std::string name = unescaped(std::string(item.substr(0, eq)));
            const std::string value =
                eq == std::string_view::npos ? std::string() : unescaped(std::string(item.substr(eq + 1)));
            lines.push_back("    " + name + " = " + value);
        }
    }
    line("Fragment", unescaped(rangeText(uri.fragment)));
    if (lines.empty()) throw ToolError("No URL components found.");
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += lines[i];
    }
    return out;
}

}  // namespace

std::string decodeJWT(std::string_view input, double now) {
    const std::vector<std::string_view> segments = splitKeepingEmpty(trimUnicodeWhiteSpace(input), '.');
    if (segments.size() != 3)
        throw ToolError("A JWT has three dot-separated parts (header.payload.signature).");
    const std::unique_ptr<ParsedJson<OrderedJson>> header = decodeTokenSegment(segments[0], "header");
    const std::unique_ptr<ParsedJson<OrderedJson>> decoded = decodeTokenSegment(segments[1], "payload");
    const OrderedJson& payload = decoded->root();
    std::string out = "HEADER:\n" + renderTokenJson(*header);
    out += "\n\nPAYLOAD:\n" + renderTokenJson(*decoded);
    out += "\n\nSIGNATURE: " + std::string(segments[2]) + " (base64url, not verified)";
    if (!payload.is_object()) return out;
    static const std::pair<const char*, const char*> kClaims[] = {
        {"iat", "Issued at"}, {"nbf", "Not before"}, {"exp", "Expires"}};
    std::string claims;
    for (const auto& [key, label] : kClaims) {
        const auto it = payload.find(key);
        if (it == payload.end() || !(it->is_number() || it->is_boolean())) continue;
        const double t = it->is_boolean() ? (it->get<bool>() ? 1.0 : 0.0) : it->get<double>();
        claims +=
            std::string("\n") + label + " (" + key + "): " + isoUTC(t) + " (" + relativeText(t, now) + ")";
    }
    if (!claims.empty()) out += "\n\nCLAIMS:" + claims;
    return out;
}

ZINTU_TEXT_TOOL(JWTDecodeOperation){
    .operation = opensInWorkbench({.id = "dev.jwt",
                                   .title = "JWT Decoder",
                                   .icon = "lock.doc",
                                   .category = OperationCategory::dev,
                                   .keywords = {"jwt", "json web token", "decode token", "bearer",
                                                "id token"}}),
    .shortName = "jwt",
    .blurb = "Inspect a JWT's header and payload (decode only \u2014 not verified).",
    .inputPlaceholder = "Paste a JWT (header.payload.signature)\u2026",
    .sampleInput =
        "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9."
        "eyJzdWIiOiIxMjM0NTY3ODkwIiwibmFtZSI6IkF1Z3VzdGEgQWRhIEtpbmcgTG92ZWxhY2UiLCJpYXQiOjE3MDAwMDAwMDB9"
        "."
        "Er6DRTJaAYk-t-mdY22GAc_S9OlQpz42gN20uvLAerI",
    .transform = jwtTransform,
};

ZINTU_TEXT_TOOL(RegexTesterOperation){
    .operation = opensInWorkbench({.id = "dev.regex",
                                   .title = "Regex Tester",
                                   .icon = "magnifyingglass",
                                   .category = OperationCategory::dev,
                                   .keywords = {"regex", "regexp", "regular expression", "pattern",
                                                "match"}}),
    .shortName = "regex",
    .blurb = "Test a regular expression against text and list every match.",
    .inputPlaceholder = "Subject text to match against\u2026",
    .controls = {ToolControl::field("pattern", "Pattern", R"([\w.]+@[\w.]+)", "regex"),
                 ToolControl::toggle("i", "Ignore case", false),
                 ToolControl::toggle("m", "Multiline (^$)", false),
                 ToolControl::toggle("s", "Dot matches newline", false)},
    .sampleInput = "ada@ex.com, grace@example.org",
    .transform = regexTransform,
};

ZINTU_TEXT_TOOL(QueryStringOperation){
    .operation = opensInWorkbench({.id = "dev.querystring",
                                   .title = "Query String \u2194 JSON",
                                   .icon = "questionmark.app",
                                   .category = OperationCategory::dev,
                                   .keywords = {"query string", "querystring", "url params", "search params",
                                                "qs"}}),
    .shortName = "query",
    .blurb = "Convert a URL query string to JSON and back.",
    .inputPlaceholder = R"(a=1&b=two  or  {"a":"1"}…)",
    .outputExtension = "json",
    .controls = {ToolControl::choice("mode", "Mode", {"Query\u2192JSON", "JSON\u2192Query"},
                                     "Query\u2192JSON")},
    .sampleInput = "?q=hello+world&tag=a&tag=b&page=2",
    .transform = queryStringTransform,
};

ZINTU_TEXT_TOOL(URLParseOperation){
    .operation = opensInWorkbench({.id = "dev.url-parse",
                                   .title = "URL Parser",
                                   .icon = "link.circle",
                                   .category = OperationCategory::dev,
                                   .keywords = {"url", "url parser", "parse url", "uri", "components"}}),
    .shortName = "url",
    .blurb = "Break a URL into scheme, host, path, query, and fragment.",
    .inputPlaceholder = "https://example.com/path?query=1#section\u2026",
    .sampleInput = "https://user:secret@example.com:8443/p/a/th?x=1&y=two#frag",
    .transform = urlParseTransform,
};

}  // namespace zintu::texttools
