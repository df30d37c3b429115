// Punycode (RFC 3492), quoted-printable (RFC 2045) and Base32 (RFC 4648), and their three tools.

#include "operations/texttools/TextTools.h"
#include "textcodec/Utf8.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstdint>

namespace zintu::texttools {

namespace {

constexpr std::int64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700, kInitialBias = 72,
                       kInitialN = 128;

std::int64_t adapt(std::int64_t delta, std::int64_t numPoints, bool firstTime) {
    delta = firstTime ? delta / kDamp : delta / 2;
    delta += delta / numPoints;
    std::int64_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

char digitChar(std::int64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26)); }

std::int64_t threshold(std::int64_t k, std::int64_t bias) {
    if (k <= bias) return kTMin;
    if (k >= bias + kTMax) return kTMax;
    return k - bias;
}

// ---- tools

std::string punycodeTransform(std::string_view input, const ToolOptions& options) {
    const bool encode = options.string("mode", "Encode (\u2192 xn--)").starts_with("Encode");
    const std::string_view text = trimUnicodeWhiteSpace(input);
    std::string out;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = text.find('.', start);
        const std::string_view label =
            text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (encode) {
            const bool ascii = std::all_of(label.begin(), label.end(),
                                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            out += ascii ? std::string(label) : "xn--" + encodePunycode(label);
        } else {
            const bool prefixed = label.size() >= 4 && (label[0] == 'x' || label[0] == 'X') &&
                                  (label[1] == 'n' || label[1] == 'N') && label[2] == '-' && label[3] == '-';
            out += prefixed ? decodePunycode(label.substr(4)) : std::string(label);
        }
        if (dot == std::string_view::npos) break;
        out.push_back('.');
        start = dot + 1;
    }
    return out;
}

std::string quotedPrintableTransform(std::string_view input, const ToolOptions& options) {
    if (options.string("mode", "Encode") == "Decode") return decodeQuotedPrintable(input);
    return encodeQuotedPrintable(input);
}

std::string base32Transform(std::string_view input, const ToolOptions& options) {
    if (options.string("mode", "Encode") == "Decode") {
        std::string bytes = decodeBase32(input);
        if (!isValidUtf8(bytes)) throw ToolError("Decoded bytes are not valid UTF-8 text.");
        return bytes;
    }
    return encodeBase32(input);
}

const char kBase32Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

}  // namespace

std::string encodePunycode(std::string_view labelText) {
    const std::u32string label = decodeUtf8(labelText);
    const auto overflow = [&] {
        return ToolError("Punycode overflow while encoding " + withQuotes(labelText) + ".");
    };
    std::string out;
    std::int64_t b = 0;
    for (const char32_t c : label) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++b;
        }
    }
    if (b > 0) out.push_back('-');
    std::int64_t n = kInitialN, delta = 0, bias = kInitialBias, h = b;
    const auto total = static_cast<std::int64_t>(label.size());
    while (h < total) {
        std::int64_t m = INT64_MAX;
        for (const char32_t c : label)
            if (static_cast<std::int64_t>(c) >= n && static_cast<std::int64_t>(c) < m) m = c;
        std::int64_t step = 0;
        if (__builtin_mul_overflow(m - n, h + 1, &step) || __builtin_add_overflow(delta, step, &delta))
            throw overflow();
        n = m;
        for (const char32_t c : label) {
            if (static_cast<std::int64_t>(c) < n && __builtin_add_overflow(delta, 1, &delta))
                throw overflow();
            if (static_cast<std::int64_t>(c) == n) {
                std::int64_t q = delta;
                for (std::int64_t k = kBase;; k += kBase) {
                    const std::int64_t t = threshold(k, bias);
                    if (q < t) break;
                    out.push_back(digitChar(t + (q - t) % (kBase - t)));
                    q = (q - t) / (kBase - t);
                }
                out.push_back(digitChar(q));
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        if (__builtin_add_overflow(delta, 1, &delta) || __builtin_add_overflow(n, 1, &n)) throw overflow();
    }
    return out;
}

std::string decodePunycode(std::string_view labelText) {
    const std::u32string label = decodeUtf8(labelText);
    const std::string name = withQuotes(labelText);
    std::u32string output;
    std::size_t digitsStart = 0;
    const std::size_t dash = label.rfind(U'-');
    if (dash != std::u32string::npos) {
        for (std::size_t i = 0; i < dash; ++i) {
            if (label[i] >= 0x80) throw ToolError("Invalid basic code point in Punycode label " + name + ".");
            output.push_back(label[i]);
        }
        digitsStart = dash + 1;
    }
    const auto overflow = [&] { return ToolError("Punycode overflow while decoding " + name + "."); };
    std::int64_t n = kInitialN, i = 0, bias = kInitialBias;
    std::size_t p = digitsStart;
    while (p < label.size()) {
        const std::int64_t oldi = i;
        std::int64_t w = 1;
        for (std::int64_t k = kBase;; k += kBase) {
            if (p >= label.size()) throw ToolError("Invalid digit in Punycode label " + name + ".");
            const char32_t c = label[p++];
            std::int64_t digit;
            if (c >= U'a' && c <= U'z')
                digit = c - U'a';
            else if (c >= U'A' && c <= U'Z')
                digit = c - U'A';
            else if (c >= U'0' && c <= U'9')
                digit = c - U'0' + 26;
            else
                throw ToolError("Invalid digit in Punycode label " + name + ".");
            std::int64_t step = 0;
            if (__builtin_mul_overflow(digit, w, &step) || __builtin_add_overflow(i, step, &i))
                throw overflow();
            const std::int64_t t = threshold(k, bias);
            if (digit < t) break;
            if (__builtin_mul_overflow(w, kBase - t, &w)) throw overflow();
        }
        const auto length = static_cast<std::int64_t>(output.size()) + 1;
        bias = adapt(i - oldi, length, oldi == 0);
        if (__builtin_add_overflow(n, i / length, &n)) throw overflow();
        i %= length;
        if (!isScalarValue(static_cast<std::uint64_t>(n)))
            throw ToolError("Punycode produced an invalid code point in " + name + ".");
        output.insert(output.begin() + i, static_cast<char32_t>(n));
        ++i;
    }
    return encodeUtf8(output);
}

// Blanks and tabs never end a line as they are: mail transports strip them there, so before a
// soft break and at the very end they go out as =20 and =09.
std::string encodeQuotedPrintable(std::string_view text) {
    static const char kHex[] = "0123456789ABCDEF";
    const auto literal = [](unsigned char c) {
        return (c >= 0x21 && c <= 0x7E && c != '=') || c == ' ' || c == '\t';
    };
    const auto escape = [](unsigned char c) { return std::string{'=', kHex[c >> 4], kHex[c & 15]}; };
    const auto tokenLength = [&](unsigned char c) -> std::size_t { return literal(c) ? 1 : 3; };
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    std::size_t line = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        std::string token = literal(c) ? std::string(1, static_cast<char>(c)) : escape(c);
        const auto breakBefore = [&](std::size_t length) {
            if (line + length > 75) {
                out += "=\r\n";
                line = 0;
            }
        };
        if (c == ' ' || c == '\t') {
            std::size_t at = line + 1 > 75 ? 0 : line;  // where the line stands after writing it
            const bool last = i + 1 == text.size();
            const bool nextWraps =
                !last && at + 1 + tokenLength(static_cast<unsigned char>(text[i + 1])) > 75;
            if (last || nextWraps) token = escape(c);
        }
        breakBefore(token.size());
        out += token;
        line += token.size();
    }
    return out;
}

std::string decodeQuotedPrintable(std::string_view textBytes) {
    const std::u32string text = decodeUtf8(textBytes);
    const auto hexValue = [](char32_t c) -> int {
        if (c >= U'0' && c <= U'9') return static_cast<int>(c - U'0');
        if (c >= U'a' && c <= U'f') return static_cast<int>(c - U'a' + 10);
        if (c >= U'A' && c <= U'F') return static_cast<int>(c - U'A' + 10);
        return -1;
    };
    const auto malformed = [] { return ToolError("Malformed =HH escape in Quoted-Printable input."); };
    std::string bytes;
    bytes.reserve(textBytes.size());
    for (std::size_t p = 0; p < text.size();) {
        if (text[p] != U'=') {
            appendUtf8(bytes, text[p++]);
            continue;
        }
        if (p + 1 < text.size() && text[p + 1] == U'\n') {
            p += 2;
            continue;
        }
        if (p + 2 >= text.size()) throw malformed();
        if (text[p + 1] == U'\r') {
            if (text[p + 2] != U'\n') throw malformed();
            p += 3;
            continue;
        }
        const int hi = hexValue(text[p + 1]), lo = hexValue(text[p + 2]);
        if (hi < 0 || lo < 0) throw malformed();
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        p += 3;
    }
    if (!isValidUtf8(bytes)) throw ToolError("Decoded bytes are not valid UTF-8 text.");
    return bytes;
}

std::string encodeBase32(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 4) / 5 * 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (const char b : bytes) {
        buffer = (buffer << 8) | static_cast<unsigned char>(b);
        bits += 8;
        while (bits >= 5) {
            out.push_back(kBase32Alphabet[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
        buffer &= (1u << bits) - 1;
    }
    if (bits > 0) out.push_back(kBase32Alphabet[(buffer << (5 - bits)) & 31]);
    while (out.size() % 8 != 0) out.push_back('=');
    return out;
}

std::string decodeBase32(std::string_view text) {
    icu::UnicodeString upper =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    upper.toUpper(icu::Locale::getRoot());
    std::string out;
    out.reserve(text.size() * 5 / 8);
    std::uint32_t buffer = 0;
    int bits = 0;
    for (int32_t i = 0; i < upper.length();) {
        const UChar32 c = upper.char32At(i);
        i += U16_LENGTH(c);
        if (c == '=' || c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
        int value = -1;
        if (c >= 'A' && c <= 'Z')
            value = c - 'A';
        else if (c >= '2' && c <= '7')
            value = c - '2' + 26;
        if (value < 0) {
            std::string character;
            appendUtf8(character, static_cast<char32_t>(c));
            throw ToolError("Invalid Base32 character \"" + character +
                            "\" \u2014 only A-Z and 2-7 are allowed.");
        }
        buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<char>((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
        buffer &= (1u << bits) - 1;
    }
    return out;
}

ZINTU_TEXT_TOOL(PunycodeOperation){
    .operation = opensInWorkbench({.id = "dev.punycode",
                                   .title = "Punycode (IDN)",
                                   .icon = "globe",
                                   .category = OperationCategory::dev,
                                   .keywords = {"punycode", "idn", "idna", "xn--",
                                                "internationalized domain"}}),
    .shortName = "punycode",
    .blurb = "Encode internationalised domains to xn-- Punycode, or decode them back.",
    .inputPlaceholder = "Paste or type here\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Encode (\u2192 xn--)", "Decode (xn-- \u2192)"},
                                     "Encode (\u2192 xn--)")},
    .sampleInput = "m\u00FCnchen.de",
    .transform = punycodeTransform,
};

ZINTU_TEXT_TOOL(QuotedPrintableOperation){
    .operation = opensInWorkbench({.id = "dev.quoted-printable",
                                   .title = "Quoted-Printable",
                                   .icon = "envelope",
                                   .category = OperationCategory::dev,
                                   .keywords = {"quoted-printable", "qp", "rfc 2045", "mime", "=hh"}}),
    .shortName = "qp",
    .blurb = "Encode or decode Quoted-Printable, the MIME transfer encoding used in email.",
    .inputPlaceholder = "Paste or type here\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Encode", "Decode"}, "Encode")},
    .sampleInput = "H\u00E9llo = w\u00F6rld",
    .transform = quotedPrintableTransform,
};

ZINTU_TEXT_TOOL(Base32Operation){
    .operation = opensInWorkbench({.id = "dev.base32",
                                   .title = "Base32",
                                   .icon = "textformat.123",
                                   .category = OperationCategory::dev,
                                   .keywords = {"base32", "rfc 4648", "b32", "encode", "decode"}}),
    .shortName = "base32",
    .blurb = "Encode text to RFC 4648 Base32, or decode Base32 back to text.",
    .inputPlaceholder = "Paste or type here\u2026",
    .controls = {ToolControl::choice("mode", "Mode", {"Encode", "Decode"}, "Encode")},
    .sampleInput = "Zintu",
    .transform = base32Transform,
};

}  // namespace zintu::texttools
