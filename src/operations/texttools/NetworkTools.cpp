// Network references: IPv4 subnets, HTTP status codes and user-agent strings.

#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <memory>

namespace zintu::texttools {

namespace {

// Turns one pasted text into a finished multi-line report, with no state kept between calls. The
// subnet path splits the text with splitAll, packs the octets into one 32-bit number and derives
// the other addresses by bit masks. The status path finds one row of a constant table or prints
// the whole table grouped by class. The user-agent path tries ordered patterns through capture and
// word searches through contains, where an empty capture means no match. Malformed addresses and
// unknown codes end in a ToolError, while an unrecognised browser or system is reported as
// Unknown.
std::vector<std::string_view> splitAll(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // Empty pieces are kept, so "1.2.3." gives four pieces, the last one empty, and text
        // without the separator gives one piece. The pieces are views into the caller's text and
        // must not outlive it.
        pieces.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return pieces;
        start = end + 1;
    }
}

// ---- IPv4 subnets

std::string dotted(std::uint32_t v) {
    // The top octet needs no mask, because shifting an unsigned 32-bit value right by 24 leaves
    // just 8 bits. 0xC0A8010A becomes 192.168.1.10.
    return std::to_string(v >> 24) + "." + std::to_string((v >> 16) & 255) + "." +
           std::to_string((v >> 8) & 255) + "." + std::to_string(v & 255);
}

std::string ipCalcTransform(std::string_view input, const ToolOptions&) {
    const std::string_view text = trimUnicodeWhiteSpace(input);
    if (text.empty()) return {};
    const std::vector<std::string_view> parts = splitAll(text, '/');
    if (parts.size() > 2) throw ToolError("Use the form 192.168.1.10/24.");
    // An address without a slash is treated as a single host, the same as /32.
    std::int64_t prefix = 32;
    // The range check must come before the mask is computed, since a prefix outside 0 to 32 would
    // make the shift count there invalid.
    if (parts.size() == 2 && (!parseInteger(parts[1], prefix) || prefix < 0 || prefix > 32))
        throw ToolError("Prefix length must be 0\u201332.");
    const std::vector<std::string_view> octets = splitAll(parts[0], '.');
    // The count is checked before the loop so that exactly four 8-bit shifts fill the 32-bit
    // address.
    if (octets.size() != 4) throw ToolError("An IPv4 address has four octets.");
    std::uint32_t address = 0;
    for (const std::string_view octet : octets) {
        std::int64_t v = 0;
        if (!parseInteger(octet, v) || v < 0 || v > 255) throw ToolError("Each octet must be 0\u2013255.");
        // Each octet moves the earlier ones up by 8 bits, so the first one typed ends in the
        // highest byte: 192, 168, 1, 10 becomes 0xC0A8010A. The 0 to 255 check above keeps an
        // octet from spilling into its neighbour.
        address = (address << 8) | static_cast<std::uint32_t>(v);
    }
    // Prefix 0 needs its own case because shifting a 32-bit value by 32 is undefined in C++. For
    // /24 the shift is 8, which gives 0xFFFFFF00.
    const std::uint32_t mask = prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - prefix);
    const std::uint32_t wildcard = ~mask;
    const std::uint32_t network = address & mask;
    const std::uint32_t broadcast = address | wildcard;
    // Needs 64 bits: for /0 the wildcard is 0xFFFFFFFF, and adding 1 gives 4294967296, which a
    // 32-bit value cannot hold.
    const std::uint64_t total = std::uint64_t{wildcard} + 1;
    // The general case leaves out the network and broadcast addresses. It holds up to /30; for /31
    // and /32 these three values are wrong or even wrap around (a /32 has total 1, so total - 2
    // underflows), and the branches below must replace all of them.
    std::uint32_t first = network + 1, last = broadcast - 1;
    std::uint64_t usable = total - 2;
    // A /31 holds just two addresses and both count as hosts, so nothing is set aside for network
    // and broadcast.
    if (prefix == 31) {
        first = network;
        last = broadcast;
        usable = 2;
    } else if (prefix == 32) {
        // A /32 is one host, so the first and the last host are both the address itself.
        first = last = address;
        usable = 1;
    }
    return "Address:    " + dotted(address) + "/" + std::to_string(prefix) + "\nNetmask:    " + dotted(mask) +
           "\nWildcard:   " + dotted(wildcard) + "\nNetwork:    " + dotted(network) +
           "\nBroadcast:  " + dotted(broadcast) + "\nFirst host: " + dotted(first) +
           "\nLast host:  " + dotted(last) + "\nTotal IPs:  " + std::to_string(total) +
           "\nUsable:     " + std::to_string(usable);
}

// ---- HTTP status codes

struct Status {
    int code;
    const char* reason;
    const char* description;
};

// Must stay sorted by code: the full listing starts a new heading whenever the hundreds digit
// changes, so a row out of place would print a class heading twice. Codes must also be unique,
// because the lookup returns the first row that matches.
constexpr Status kStatuses[] = {
    {100, "Continue", "Client should continue with the request body."},
    {101, "Switching Protocols", "Server is switching protocols per Upgrade."},
    {102, "Processing", "Request received; still being processed (WebDAV)."},
    {103, "Early Hints", "Preload hints sent before the final response."},
    {200, "OK", "Request succeeded."},
    {201, "Created", "Request succeeded and a new resource was created."},
    {202, "Accepted", "Request accepted but not yet processed."},
    {203, "Non-Authoritative Information", "Returned metadata is from a copy, not the origin."},
    {204, "No Content", "Success with no response body."},
    {205, "Reset Content", "Success; client should reset the document view."},
    {206, "Partial Content", "Partial resource returned for a range request."},
    {207, "Multi-Status", "Multiple independent status codes (WebDAV)."},
    {208, "Already Reported", "Members already enumerated (WebDAV)."},
    {226, "IM Used", "Result of one or more instance manipulations."},
    {300, "Multiple Choices", "Several possible responses; client chooses."},
    {301, "Moved Permanently", "Resource moved permanently to a new URL."},
    {302, "Found", "Resource temporarily at a different URL."},
    {303, "See Other", "Retrieve the resource at another URL with GET."},
    {304, "Not Modified", "Cached copy is still valid; not re-sent."},
    {307, "Temporary Redirect", "Temporary redirect; keep the original method."},
    {308, "Permanent Redirect", "Permanent redirect; keep the original method."},
    {400, "Bad Request", "Malformed request the server can't understand."},
    {401, "Unauthorized", "Authentication required or failed."},
    {402, "Payment Required", "Reserved for future / payment-gated use."},
    {403, "Forbidden", "Authenticated but not allowed to access this."},
    {404, "Not Found", "The requested resource doesn't exist."},
    {405, "Method Not Allowed", "HTTP method not supported for this resource."},
    {406, "Not Acceptable", "No representation matches the Accept headers."},
    {407, "Proxy Authentication Required", "Authenticate with the proxy first."},
    {408, "Request Timeout", "Client took too long to send the request."},
    {409, "Conflict", "Request conflicts with the resource's current state."},
    {410, "Gone", "Resource is permanently gone."},
    {411, "Length Required", "Content-Length header is required."},
    {412, "Precondition Failed", "A request precondition was not met."},
    {413, "Payload Too Large", "Request body is larger than the server allows."},
    {414, "URI Too Long", "Request URI is longer than the server accepts."},
    {415, "Unsupported Media Type", "Request body format isn't supported."},
    {416, "Range Not Satisfiable", "Requested range is out of bounds."},
    {417, "Expectation Failed", "The Expect header can't be met."},
    {418, "I'm a teapot", "Refuses to brew coffee (RFC 2324 joke code)."},
    {421, "Misdirected Request", "Request sent to a server that can't respond to it."},
    {422, "Unprocessable Entity", "Well-formed but semantically invalid."},
    {423, "Locked", "Resource is locked (WebDAV)."},
    {424, "Failed Dependency", "Request failed due to a prior request (WebDAV)."},
    {425, "Too Early", "Server won't risk replay of an early request."},
    {426, "Upgrade Required", "Client must switch to a different protocol."},
    {428, "Precondition Required", "Server requires a conditional request."},
    {429, "Too Many Requests", "Client is being rate-limited."},
    {431, "Request Header Fields Too Large", "Headers are too large to process."},
    {451, "Unavailable For Legal Reasons", "Blocked for legal reasons."},
    {500, "Internal Server Error", "Generic server-side failure."},
    {501, "Not Implemented", "Server doesn't support the requested feature."},
    {502, "Bad Gateway", "Invalid response from an upstream server."},
    {503, "Service Unavailable", "Server is overloaded or down for maintenance."},
    {504, "Gateway Timeout", "Upstream server didn't respond in time."},
    {505, "HTTP Version Not Supported", "HTTP version isn't supported."},
    {507, "Insufficient Storage", "Server can't store the representation (WebDAV)."},
    {508, "Loop Detected", "Infinite loop while processing (WebDAV)."},
    {511, "Network Authentication Required", "Authenticate to gain network access."},
};

// Integer division gives the class, so 404 / 100 is 4. The default branch stands for 5xx, which
// holds because the callers pass codes from kStatuses and those run from 100 to 511.
const char* statusClass(int code) {
    switch (code / 100) {
        case 1:
            return "1xx Informational";
        case 2:
            return "2xx Success";
        case 3:
            return "3xx Redirection";
        case 4:
            return "4xx Client Error";
        default:
            return "5xx Server Error";
    }
}

// Has two modes. Text that parses as an integer is looked up, and "404" gives "404 Not Found", its
// description and "Category: 4xx Client Error". Anything else, blank input included, falls through
// to the full listing.
std::string httpStatusTransform(std::string_view input, const ToolOptions&) {
    const std::string_view text = trimUnicodeWhiteSpace(input);
    std::int64_t code = 0;
    if (!text.empty() && parseInteger(text, code)) {
        for (const Status& s : kStatuses)
            if (s.code == code)
                return std::to_string(s.code) + " " + s.reason + "\n" + s.description +
                       "\nCategory: " + statusClass(s.code);
        // A number that is not in the table is an error instead of a fall through to the list, so
        // a mistyped code such as 499 gets a direct answer.
        throw ToolError("Unknown HTTP status code " + std::to_string(code) + ".");
    }
    std::string out;
    // -1 matches no class, so the first row prints its heading, and the test below for a value of
    // 0 or more keeps blank lines from appearing above that first heading.
    int previousClass = -1;
    for (const Status& s : kStatuses) {
        if (s.code / 100 != previousClass) {
            if (previousClass >= 0) out += "\n\n";
            out += statusClass(s.code);
            previousClass = s.code / 100;
        }
        // Every row begins with its own line break, since the heading before it ends without one.
        out += "\n  " + std::to_string(s.code) + "  " + s.reason + " \u2014 " + s.description;
    }
    return out;
}

// ---- user agents

// The first group of the first case-insensitive match, when the group took part.
std::string capture(const icu::UnicodeString& text, const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    UParseError where{};
    // Declared before the matcher so that it is destroyed after it; an ICU matcher keeps using the
    // pattern that made it.
    std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), UREGEX_CASE_INSENSITIVE, where, status));
    if (U_FAILURE(status)) return {};
    // The matcher refers to the text instead of copying it, so the text has to stay alive and
    // unchanged until the matcher is gone.
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status)) return {};
    // ICU reports a start of -1 for a group that was not part of the match.
    if (matcher->start(1, status) < 0 || U_FAILURE(status)) return {};
    std::string out;
    matcher->group(1, status).toUTF8String(out);
    return out;
}

// Substring search without regard to case. The caller must pass text that is already case-folded;
// here the word alone is folded, so passing the raw text would miss "iPhone".
bool contains(const icu::UnicodeString& folded, const char* word) {
    icu::UnicodeString w = icu::UnicodeString::fromUTF8(word);
    return folded.indexOf(w.foldCase()) >= 0;
}

// Apple systems write versions with underscores in user agents: "10_15_7" becomes "10.15.7". The
// argument is taken by value and edited in place, so the caller's string is untouched.
std::string underscoresToDots(std::string s) {
    for (char& c : s)
        if (c == '_') c = '.';
    return s;
}

// Decides browser, system and device independently of one another. The order of the tests matters
// in each part, because user agents commonly carry the names of other browsers and systems for
// compatibility.
std::string userAgentTransform(std::string_view input, const ToolOptions&) {
    const std::string_view trimmed = trimUnicodeWhiteSpace(input);
    if (trimmed.empty()) return {};
    const icu::UnicodeString text =
        icu::UnicodeString::fromUTF8(icu::StringPiece(trimmed.data(), static_cast<int32_t>(trimmed.size())));
    // Two forms are kept: the patterns run on the original text and ignore case themselves, while
    // contains needs the folded copy.
    icu::UnicodeString folded = text;
    folded.foldCase();

    std::string browser = "Unknown", browserVersion;
    // Ordered from specific to general, and the first hit wins. Edge and Opera strings also
    // contain "Chrome/", so with Chrome tested first they would be reported as Chrome.
    const std::pair<const char*, const char*> kBrowserRules[] = {
        {"Edg(?:e|A|iOS)?/([0-9.]+)", "Edge"}, {"OPR/([0-9.]+)", "Opera"},
        {"Opera[/ ]([0-9.]+)", "Opera"},       {"Firefox/([0-9.]+)", "Firefox"},
        {"Chrome/([0-9.]+)", "Chrome"},
    };
    bool found = false;
    for (const auto& [pattern, name] : kBrowserRules) {
        std::string version = capture(text, pattern);
        if (!version.empty()) {
            browser = name;
            browserVersion = std::move(version);
            found = true;
            break;
        }
    }
    // Safari comes last because Chrome and its relatives also say "Safari". The version is read
    // from "Version/", as the number after "Safari/" is the WebKit build: the sample yields 17.0
    // and not 605.1.15.
    if (!found && contains(folded, "Safari")) {
        std::string version = capture(text, "Version/([0-9.]+)");
        if (!version.empty()) {
            browser = "Safari";
            browserVersion = std::move(version);
        }
    }

    std::string os = "Unknown", osVersion;
    if (std::string v = capture(text, "Windows NT ([0-9.]+)"); !v.empty()) {
        os = "Windows";
        // Windows 11 still reports NT 10.0, so the two cannot be told apart here and are shown as
        // "10/11". A version without a marketing name in this chain, such as 6.0, is shown as it
        // was found.
        osVersion = v == "10.0" ? "10/11" : v == "6.3" ? "8.1" : v == "6.2" ? "8" : v == "6.1" ? "7" : v;
    } else if (contains(folded, "iPhone") || contains(folded, "iPad") || contains(folded, "iPod")) {
        os = "iOS";
        // Finds "OS 17_0" in both "CPU iPhone OS 17_0" and "CPU OS 17_0". Without a match the
        // version stays empty and just "iOS" is printed.
        osVersion = underscoresToDots(capture(text, "OS ([0-9_]+)"));
    } else if (std::string mac = capture(text, "Mac OS X ([0-9_]+)"); !mac.empty()) {
        os = "macOS";
        osVersion = underscoresToDots(mac);
    } else if (std::string android = capture(text, "Android ([0-9.]+)"); !android.empty()) {
        // Must be tested before Linux, because Android user agents usually contain "Linux" as
        // well.
        os = "Android";
        osVersion = android;
    } else if (contains(folded, "Linux")) {
        os = "Linux";
    }

    std::string device = "Desktop";
    // Bots go first, since many crawlers imitate a phone and also contain "Mobile". These are
    // substring tests, so "Googlebot" is caught by "bot".
    if (contains(folded, "bot") || contains(folded, "spider") || contains(folded, "crawler"))
        device = "Bot / crawler";
    else if (contains(folded, "iPad") || (contains(folded, "Tablet") && contains(folded, "Android")))
        device = "Tablet";
    else if (contains(folded, "Mobi") || contains(folded, "iPhone") || contains(folded, "iPod"))
        device = "Mobile";

    // Leaves out the separating space when there is no version, so the line reads "Linux" with
    // nothing after it.
    const auto named = [](const std::string& name, const std::string& version) {
        return version.empty() ? name : name + " " + version;
    };
    return "Browser: " + named(browser, browserVersion) + "\nOS:      " + named(os, osVersion) +
           "\nDevice:  " + device;
}

}  // namespace

// The sample produces the /24 report with 254 usable hosts.
ZINTU_TEXT_TOOL(IPCalcOperation){
    .operation = opensInWorkbench({.id = "dev.ipcalc",
                                   .title = "IP / CIDR Calculator",
                                   .icon = "network",
                                   .category = OperationCategory::dev,
                                   .keywords = {"ip", "ipcalc", "cidr", "subnet", "netmask", "network"}}),
    .shortName = "ipcalc",
    .blurb = "Compute an IPv4 subnet's range, mask, and host counts. (IPv4 only.)",
    .inputPlaceholder = "192.168.1.10/24\u2026",
    .sampleInput = "192.168.1.10/24",
    .transform = ipCalcTransform,
};

// Blank input is a real request here, since it lists the whole table, whereas the other two
// transforms answer it with an empty result.
ZINTU_TEXT_TOOL(HTTPStatusOperation){
    .operation = opensInWorkbench({.id = "dev.http-status",
                                   .title = "HTTP Status Codes",
                                   .icon = "globe",
                                   .category = OperationCategory::dev,
                                   .keywords = {"http", "status code", "http status", "response code", "404",
                                                "500"}}),
    .shortName = "http",
    .blurb = "Look up an HTTP status code, or list the full reference.",
    .inputPlaceholder = "A status code like 404 \u2014 or leave blank to list all\u2026",
    .sampleInput = "404",
    .transform = httpStatusTransform,
};

// The sample gives "Safari 17.0", "macOS 10.15.7" and "Desktop", which exercises the Safari
// fallback and the underscore conversion.
ZINTU_TEXT_TOOL(UserAgentOperation){
    .operation = opensInWorkbench({.id = "dev.user-agent",
                                   .title = "User Agent Parser",
                                   .icon = "person.crop.square",
                                   .category = OperationCategory::dev,
                                   .keywords = {"user agent", "useragent", "ua", "browser", "parse ua"}}),
    .shortName = "ua",
    .blurb = "Identify the browser, OS, and device from a User-Agent string.",
    .inputPlaceholder = "Paste a User-Agent string\u2026",
    .sampleInput =
        "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
        "Version/17.0 Safari/605.1.15",
    .transform = userAgentTransform,
};

}  // namespace zintu::texttools
