#pragma once

#include "platform/TextBounds.h"

#include <QByteArrayView>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zintu {

// Arrays and objects nested deeper than this are refused before a parser sees the text, so that
// every recursive parse and walk of a document stays within a bounded stack whatever the input.
inline constexpr int kJsonNestingLimit = 512;

// Looks at JSON text, a piece at a time and without parsing it, for what no parser is handed:
// arrays and objects nested deeper than a limit (parsers' own depth hooks can cost time quadratic
// in an array's length), and a string longer than a limit, counted in the UTF-16 units of its
// text (an escape as the one character it stands for), since a parser holds such a string
// several times over before anyone sees it. Strings are skipped for the nesting.
class JsonScan {
public:
    enum class Refusal { none, tooDeep, tooLong };

    explicit JsonScan(int depthLimit = kJsonNestingLimit, long long stringLimit = kTextLengthBound)
        : m_depthLimit(depthLimit), m_stringLimit(stringLimit) {}

    // False once the text has passed a limit: what follows need not be read.
    bool feed(std::string_view piece) {
        const char* p = piece.data();
        const char* const end = p + piece.size();
        while (p < end && m_refusal == Refusal::none) {
            if (m_inString) {
                p = scanString(p, end);
                continue;
            }
            const char c = *p++;
            if (c == '"') {
                m_inString = true;
                m_length = 0;
            } else if (c == '[' || c == '{') {
                if (++m_depth > m_depthLimit) m_refusal = Refusal::tooDeep;
            } else if (c == ']' || c == '}') {
                --m_depth;
            }
        }
        return m_refusal == Refusal::none;
    }

    Refusal refusal() const { return m_refusal; }
    int depthLimit() const { return m_depthLimit; }
    long long stringLimit() const { return m_stringLimit; }
    // "nested more than 512 levels deep", "holds a string longer than 8388608 characters".
    std::string reason() const {
        if (m_refusal == Refusal::tooDeep)
            return "nested more than " + std::to_string(m_depthLimit) + " levels deep";
        if (m_refusal == Refusal::tooLong)
            return "holds a string longer than " + std::to_string(m_stringLimit) + " characters";
        return {};
    }

private:
    static bool isHexDigit(char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // Inside a string, up to its closing quote or the end of the piece.
    const char* scanString(const char* p, const char* end) {
        while (p < end) {
            const char c = *p;
            if (m_hexDigits > 0) {
                // A \u escape's four digits belong to the one character counted at its backslash;
                // text that breaks off early is the parser's to refuse.
                if (isHexDigit(c)) {
                    --m_hexDigits;
                    ++p;
                    continue;
                }
                m_hexDigits = 0;
            }
            if (m_escaped) {
                m_escaped = false;
                if (c == 'u') m_hexDigits = 4;
                ++p;
                continue;
            }
            ++p;
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"') {
                m_inString = false;
                return p;
            }
            if (c == '\\') m_escaped = true;
            // Continuation bytes add nothing; a four-byte sequence is two UTF-16 units.
            if ((byte & 0xC0) != 0x80) m_length += byte >= 0xF0 ? 2 : 1;
            if (m_length > m_stringLimit) {
                m_refusal = Refusal::tooLong;
                return p;
            }
        }
        return p;
    }

    int m_depthLimit;
    long long m_stringLimit;
    int m_depth = 0;
    bool m_inString = false;
    bool m_escaped = false;
    int m_hexDigits = 0;
    long long m_length = 0;
    Refusal m_refusal = Refusal::none;
};

// The object of OrderedJson: keys in the order they were first put in, as nlohmann's ordered_map
// keeps them, and with the same answers, but found through an index once an object holds more than
// a few, so that parsing or searching an object costs time linear in its keys, not quadratic.
template <class Key, class T, class IgnoredLess = std::less<Key>,
          class Allocator = std::allocator<std::pair<const Key, T>>>
struct IndexedOrderedMap : nlohmann::ordered_map<Key, T, IgnoredLess, Allocator> {
    using Base = nlohmann::ordered_map<Key, T, IgnoredLess, Allocator>;
    using Container = typename Base::Container;
    using key_type = typename Base::key_type;
    using mapped_type = typename Base::mapped_type;
    using iterator = typename Base::iterator;
    using const_iterator = typename Base::const_iterator;
    using size_type = typename Base::size_type;
    using value_type = typename Base::value_type;
    using key_compare = typename Base::key_compare;
    template <class KeyType>
    using IfKey = nlohmann::detail::enable_if_t<
        nlohmann::detail::is_usable_as_key_type<key_compare, key_type, KeyType>::value, int>;

    IndexedOrderedMap() = default;
    explicit IndexedOrderedMap(const Allocator& alloc) : Base(alloc) {}
    template <class It>
    IndexedOrderedMap(It first, It last, const Allocator& alloc = Allocator()) : Base(first, last, alloc) {
        reindex();
    }
    IndexedOrderedMap(std::initializer_list<value_type> init, const Allocator& alloc = Allocator())
        : Base(init, alloc) {
        reindex();
    }

    std::pair<iterator, bool> emplace(const key_type& key, T&& value) { return add(key, std::move(value)); }
    template <class KeyType, IfKey<KeyType> = 0>
    std::pair<iterator, bool> emplace(KeyType&& key, T&& value) {
        return add(std::forward<KeyType>(key), std::move(value));
    }

    T& operator[](const key_type& key) { return emplace(key, T{}).first->second; }
    template <class KeyType, IfKey<KeyType> = 0>
    T& operator[](KeyType&& key) {
        return emplace(std::forward<KeyType>(key), T{}).first->second;
    }
    const T& operator[](const key_type& key) const { return at(key); }
    template <class KeyType, IfKey<KeyType> = 0>
    const T& operator[](KeyType&& key) const {
        return at(std::forward<KeyType>(key));
    }

    T& at(const key_type& key) { return found(find(key)); }
    template <class KeyType, IfKey<KeyType> = 0>
    T& at(KeyType&& key) {
        return found(find(std::forward<KeyType>(key)));
    }
    const T& at(const key_type& key) const { return found(find(key)); }
    template <class KeyType, IfKey<KeyType> = 0>
    const T& at(KeyType&& key) const {
        return found(find(std::forward<KeyType>(key)));
    }

    size_type erase(const key_type& key) { return eraseKey(key); }
    template <class KeyType, IfKey<KeyType> = 0>
    size_type erase(KeyType&& key) {
        return eraseKey(std::forward<KeyType>(key));
    }
    iterator erase(iterator pos) { return erase(pos, std::next(pos)); }
    iterator erase(iterator first, iterator last) {
        const iterator next = Base::erase(first, last);
        reindex();
        return next;
    }
    void clear() noexcept {
        Container::clear();
        m_slots.clear();
    }

    size_type count(const key_type& key) const { return find(key) == this->end() ? 0 : 1; }
    template <class KeyType, IfKey<KeyType> = 0>
    size_type count(KeyType&& key) const {
        return find(std::forward<KeyType>(key)) == this->end() ? 0 : 1;
    }

    iterator find(const key_type& key) { return this->begin() + place(key); }
    template <class KeyType, IfKey<KeyType> = 0>
    iterator find(KeyType&& key) {
        return this->begin() + place(key);
    }
    const_iterator find(const key_type& key) const { return this->begin() + place(key); }
    template <class KeyType, IfKey<KeyType> = 0>
    const_iterator find(KeyType&& key) const {
        return this->begin() + place(key);
    }

    std::pair<iterator, bool> insert(value_type&& value) { return add(value.first, std::move(value.second)); }
    std::pair<iterator, bool> insert(const value_type& value) {
        const iterator it = find(value.first);
        if (it != this->end()) return {it, false};
        Container::push_back(value);
        added();
        return {std::prev(this->end()), true};
    }
    template <class InputIt, class = typename Base::template require_input_iter<InputIt>>
    void insert(InputIt first, InputIt last) {
        for (auto it = first; it != last; ++it) insert(*it);
    }

private:
    // Objects this small are searched from the front, as quickly as through an index.
    static constexpr size_type kIndexFrom = 16;

    static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }
    std::string_view keyAt(size_type position) const { return (this->begin() + position)->first; }

    template <class K, class V>
    std::pair<iterator, bool> add(K&& key, V&& value) {
        const iterator it = find(key);
        if (it != this->end()) return {it, false};
        Container::emplace_back(std::forward<K>(key), std::forward<V>(value));
        added();
        return {std::prev(this->end()), true};
    }

    template <class K>
    size_type eraseKey(K&& key) {
        const iterator it = find(key);
        if (it == this->end()) return 0;
        erase(it);
        return 1;
    }

    T& found(iterator it) {
        if (it == this->end()) throw std::out_of_range("key not found");
        return it->second;
    }
    const T& found(const_iterator it) const {
        if (it == this->end()) throw std::out_of_range("key not found");
        return it->second;
    }

    // The place of `key` in the order, or the size when it is not there.
    template <class K>
    size_type place(const K& key) const {
        const std::string_view wanted(key);
        if (m_slots.empty()) {
            size_type i = 0;
            while (i < this->size() && keyAt(i) != wanted) ++i;
            return i;
        }
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = hashOf(wanted) & mask;; slot = (slot + 1) & mask) {
            const std::uint32_t held = m_slots[slot];
            if (held == 0) return this->size();
            if (keyAt(held - 1) == wanted) return held - 1;
        }
    }

    // Notes the last key in the index, which grows to keep at least half its slots free.
    void added() {
        if (this->size() < kIndexFrom) return;
        if (m_slots.size() < 2 * this->size()) {
            reindex();
            return;
        }
        slotFor(this->size() - 1);
    }

    void slotFor(size_type position) {
        const std::size_t mask = m_slots.size() - 1;
        std::size_t slot = hashOf(keyAt(position)) & mask;
        while (m_slots[slot] != 0) slot = (slot + 1) & mask;
        m_slots[slot] = std::uint32_t(position + 1);
    }

    // Builds the index afresh: a key found twice (as a range may hold it) is found at its first place.
    void reindex() {
        m_slots.clear();
        if (this->size() < kIndexFrom) return;
        std::size_t slots = 64;
        while (slots < 4 * this->size()) slots *= 2;
        m_slots.assign(slots, 0);
        for (size_type position = 0; position < this->size(); ++position) slotFor(position);
    }

    // Places plus one, by the hash of their keys; 0 is a free slot.
    std::vector<std::uint32_t> m_slots;
};

// JSON whose objects keep their keys in the order they were written.
using OrderedJson = nlohmann::basic_json<IndexedOrderedMap>;

// Why a JSON text was refused: too deeply nested or holding too long a string or number (what()
// says which limit), or not JSON (what() says where).
class JsonRefused : public std::runtime_error {
public:
    JsonRefused(JsonScan::Refusal refusal, const std::string& what, bool number = false)
        : std::runtime_error(what), m_refusal(refusal), m_number(number) {}
    bool tooDeep() const { return m_refusal == JsonScan::Refusal::tooDeep; }
    bool tooLong() const { return m_refusal == JsonScan::Refusal::tooLong; }
    // What was too long, for the reader's message: "a number" or "a string". A file of one long
    // number holds no string at all, so a message naming a string sends its reader looking for one.
    const char* tooLongValue() const { return m_number ? "a number" : "a string"; }

private:
    JsonScan::Refusal m_refusal;
    bool m_number;
};

// ---- Numbers as they were written

// Whether `text` is a number in JSON's grammar: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
inline bool isJsonNumber(std::string_view text) {
    std::size_t i = 0;
    const auto digits = [&] {
        const std::size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (i < text.size() && text[i] == '-') ++i;
    if (i < text.size() && text[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        if (!digits()) return false;
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

// A JSON number's exact value: its significant digits (no leading or trailing zeros; none for
// zero) times ten to `exponent`. Exponents past ±2^62 are held at that bound.
struct JsonDecimal {
    bool negative = false;
    std::string digits;
    long long exponent = 0;

    // Of a text that isJsonNumber accepts.
    static JsonDecimal of(std::string_view text) {
        constexpr long long kBound = 1LL << 62;
        JsonDecimal d;
        std::size_t i = 0;
        if (i < text.size() && text[i] == '-') {
            d.negative = true;
            ++i;
        }
        long long fraction = 0;
        bool inFraction = false;
        for (; i < text.size() && text[i] != 'e' && text[i] != 'E'; ++i) {
            if (text[i] == '.') {
                inFraction = true;
                continue;
            }
            if (inFraction) ++fraction;
            if (!d.digits.empty() || text[i] != '0') d.digits.push_back(text[i]);
        }
        long long exponent = 0;
        if (i < text.size()) {
            ++i;
            bool minus = false;
            if (i < text.size() && (text[i] == '+' || text[i] == '-')) minus = text[i++] == '-';
            for (; i < text.size(); ++i)
                exponent =
                    exponent > kBound / 10 ? kBound : std::min(kBound, exponent * 10 + (text[i] - '0'));
            if (minus) exponent = -exponent;
        }
        // The digits dropped after the point, and the zeros dropped at the end, move the exponent.
        std::size_t end = d.digits.size();
        while (end > 0 && d.digits[end - 1] == '0') --end;
        exponent += static_cast<long long>(d.digits.size() - end) - fraction;
        d.digits.resize(end);
        d.exponent = std::clamp(exponent, -kBound, kBound);
        if (d.digits.empty()) {
            d.negative = false;
            d.exponent = 0;
        }
        return d;
    }

    friend bool operator==(const JsonDecimal&, const JsonDecimal&) = default;
};

// Whether two JSON numbers have the same value, whatever their notation: 1, 1.0, 1e0 and 10e-1
// are one number, and -0 is 0; 9007199254740993 and 9007199254740992 are two.
inline bool jsonNumbersEqual(std::string_view a, std::string_view b) {
    return a == b || JsonDecimal::of(a) == JsonDecimal::of(b);
}

// The double nearest a JSON number's value (±infinity past the largest, ±0 below the smallest),
// for what computes with it; read the same under every locale.
inline double jsonNumberValue(std::string_view text) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc::result_out_of_range) return value;
    const JsonDecimal d = JsonDecimal::of(text);
    const long long magnitude = d.exponent + static_cast<long long>(d.digits.size());
    const double far = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    return d.negative ? -far : far;
}

// ---- The one parser of JSON text from outside

// Parses JSON text handed over a piece at a time by `next` (valid until it is called again; an
// empty view at the end) and tells `events` what it finds, in the order of the text:
//   null(), boolean(bool), number(std::string_view text), string(std::string&),
//   start_object(), key(std::string&), end_object(), start_array(), end_array().
// A number is handed over as it was written, so that nothing is lost before a reader decides
// what it needs of it. Strict JSON, as RFC 8259 has it: one value, white space around it, a
// UTF-8 byte-order mark before it at most; strings of valid UTF-8 whose \u escapes pair their
// surrogates. Throws JsonRefused (after the events up to that point) and what `events` throws.
// Nesting is not bounded here: the scan of the same text bounds it (parseJsonPieces).
template <class Events>
class JsonEventParser {
public:
    JsonEventParser(const std::function<std::string_view()>& next, Events& events, long long numberLimit)
        : m_next(next), m_events(events), m_numberLimit(numberLimit) {}

    void run() {
        skipByteOrderMark();
        enum class State { value, afterValue, firstElement, firstMember, member };
        State state = State::value;
        std::vector<char> open;
        std::string text;
        for (;;) {
            switch (state) {
                case State::value: {
                    const int c = skipSpace();
                    if (c == '{') {
                        ++m_p;
                        m_events.start_object();
                        open.push_back('}');
                        state = State::firstMember;
                    } else if (c == '[') {
                        ++m_p;
                        m_events.start_array();
                        open.push_back(']');
                        state = State::firstElement;
                    } else {
                        scalar(c, text);
                        state = State::afterValue;
                    }
                    break;
                }
                case State::afterValue: {
                    const int c = skipSpace();
                    if (open.empty()) {
                        if (c >= 0) fail("text after the end of the document");
                        return;
                    }
                    if (c < 0) fail("the text ends inside a list or object");
                    ++m_p;
                    if (c == ',') {
                        state = open.back() == ']' ? State::value : State::member;
                    } else if (c == open.back()) {
                        closeOne(open);
                    } else {
                        fail(open.back() == ']' ? "expected ',' or ']'" : "expected ',' or '}'");
                    }
                    break;
                }
                case State::firstElement:
                    if (skipSpace() == ']') {
                        ++m_p;
                        closeOne(open);
                        state = State::afterValue;
                    } else {
                        state = State::value;
                    }
                    break;
                case State::firstMember:
                    if (skipSpace() == '}') {
                        ++m_p;
                        closeOne(open);
                        state = State::afterValue;
                        break;
                    }
                    [[fallthrough]];
                case State::member:
                    if (skipSpace() != '"') fail("expected a key");
                    ++m_p;
                    readString(text);
                    m_events.key(text);
                    if (skipSpace() != ':') fail("expected ':'");
                    ++m_p;
                    state = State::value;
                    break;
            }
        }
    }

private:
    [[noreturn]] static void fail(const std::string& what) {
        throw JsonRefused(JsonScan::Refusal::none, "not valid JSON: " + what);
    }

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    static bool isNumberChar(char c) {
        return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
    }

    // True with bytes at m_p, false at the end of the text.
    bool fill() {
        while (m_p == m_end) {
            if (m_ended) return false;
            const std::string_view piece = m_next();
            if (piece.empty()) {
                m_ended = true;
                return false;
            }
            m_p = piece.data();
            m_end = m_p + piece.size();
        }
        return true;
    }

    int get() { return fill() ? static_cast<unsigned char>(*m_p++) : -1; }

    // The next byte that is not white space, left unread; -1 at the end.
    int skipSpace() {
        for (;;) {
            while (m_p < m_end && isSpace(*m_p)) ++m_p;
            if (m_p < m_end) return static_cast<unsigned char>(*m_p);
            if (!fill()) return -1;
        }
    }

    void skipByteOrderMark() {
        if (!fill() || static_cast<unsigned char>(*m_p) != 0xEF) return;
        ++m_p;
        if (get() != 0xBB || get() != 0xBF) fail("a broken byte-order mark");
    }

    void closeOne(std::vector<char>& open) {
        const char kind = open.back();
        open.pop_back();
        if (kind == ']')
            m_events.end_array();
        else
            m_events.end_object();
    }

    void word(const char* rest) {
        for (const char* r = rest; *r; ++r)
            if (get() != static_cast<unsigned char>(*r)) fail("an unknown word");
    }

    void scalar(int c, std::string& text) {
        if (c < 0) fail("the text ends where a value was expected");
        if (c == '"') {
            ++m_p;
            readString(text);
            m_events.string(text);
        } else if (c == 't') {
            ++m_p;
            word("rue");
            m_events.boolean(true);
        } else if (c == 'f') {
            ++m_p;
            word("alse");
            m_events.boolean(false);
        } else if (c == 'n') {
            ++m_p;
            word("ull");
            m_events.null();
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            readNumber(text);
            m_events.number(std::string_view(text));
        } else {
            fail("an unexpected character");
        }
    }

    void readNumber(std::string& text) {
        text.clear();
        while (fill()) {
            const char* start = m_p;
            while (m_p < m_end && isNumberChar(*m_p)) ++m_p;
            text.append(start, std::size_t(m_p - start));
            if (static_cast<long long>(text.size()) > m_numberLimit)
                throw JsonRefused(
                    JsonScan::Refusal::tooLong,
                    "holds a number longer than " + std::to_string(m_numberLimit) + " characters", true);
            if (m_p < m_end) break;
        }
        if (!isJsonNumber(text)) fail("a malformed number");
    }

    int hex4() {
        int value = 0;
        for (int i = 0; i < 4; ++i) {
            const int c = get();
            int digit = -1;
            if (c >= '0' && c <= '9') digit = c - '0';
            if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
            if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
            if (digit < 0) fail("a malformed \\u escape");
            value = value * 16 + digit;
        }
        return value;
    }

    static void appendUtf8(std::string& out, char32_t c) {
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }

    // After the opening quote, up to and past the closing one.
    void readString(std::string& out) {
        out.clear();
        bool plain = true;  // ASCII only so far: nothing to check
        for (;;) {
            if (!fill()) fail("the text ends inside a string");
            const char* start = m_p;
            while (m_p < m_end) {
                const auto c = static_cast<unsigned char>(*m_p);
                if (c == '"' || c == '\\' || c < 0x20) break;
                plain = plain && c < 0x80;
                ++m_p;
            }
            out.append(start, std::size_t(m_p - start));
            if (m_p == m_end) continue;
            const auto c = static_cast<unsigned char>(*m_p++);
            if (c == '"') break;
            if (c < 0x20) fail("a control character inside a string");
            switch (get()) {
                case '"':
                    out.push_back('"');
                    break;
                case '\\':
                    out.push_back('\\');
                    break;
                case '/':
                    out.push_back('/');
                    break;
                case 'b':
                    out.push_back('\b');
                    break;
                case 'f':
                    out.push_back('\f');
                    break;
                case 'n':
                    out.push_back('\n');
                    break;
                case 'r':
                    out.push_back('\r');
                    break;
                case 't':
                    out.push_back('\t');
                    break;
                case 'u': {
                    char32_t code = char32_t(hex4());
                    if (code >= 0xDC00 && code <= 0xDFFF) fail("a lone low surrogate");
                    if (code >= 0xD800 && code <= 0xDBFF) {
                        if (get() != '\\' || get() != 'u') fail("a lone high surrogate");
                        const char32_t low = char32_t(hex4());
                        if (low < 0xDC00 || low > 0xDFFF) fail("a lone high surrogate");
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    appendUtf8(out, code);
                    break;
                }
                default:
                    fail("an unknown escape");
            }
        }
        // Qt's check is RFC 3629's: no overlong form, no surrogate, nothing past U+10FFFF.
        if (!plain && !QByteArrayView(out.data(), qsizetype(out.size())).isValidUtf8())
            fail("a string that is not UTF-8");
    }

    const std::function<std::string_view()>& m_next;
    Events& m_events;
    long long m_numberLimit;
    const char* m_p = nullptr;
    const char* m_end = nullptr;
    bool m_ended = false;
};

// A text held whole, as the pieces a parse of pieces takes: the text, then the end.
inline std::function<std::string_view()> wholeJsonText(std::string_view text) {
    return [text, given = false]() mutable {
        const bool first = !given;
        given = true;
        return first ? text : std::string_view();
    };
}

// The same parse for outside JSON too long to hold, handed over a piece at a time as
// JsonEventParser takes it, every piece scanned first (JsonScan): once a limit is passed the
// parser is given nothing more, and a limit passed anywhere in the text outranks a syntax error
// before it, as it does when a whole text is scanned before it is parsed. Throws JsonRefused
// (after the events up to that point), and what `next` and `events` throw.
template <class Events>
void parseJsonPieces(const std::function<std::string_view()>& next, Events& events,
                     int depthLimit = kJsonNestingLimit, long long stringLimit = kTextLengthBound) {
    JsonScan scan(depthLimit, stringLimit);
    bool stopped = false;
    const std::function<std::string_view()> scanned = [&]() -> std::string_view {
        if (stopped) return {};
        const std::string_view piece = next();
        if (piece.empty() || !scan.feed(piece)) {
            stopped = true;
            return {};
        }
        return piece;
    };
    const auto refused = [&] { return JsonRefused(scan.refusal(), scan.reason()); };
    try {
        JsonEventParser<Events>(scanned, events, stringLimit).run();
    } catch (const JsonRefused& error) {
        if (error.tooLong() || error.tooDeep()) throw;
        for (std::string_view piece = stopped ? std::string_view() : next();
             !piece.empty() && scan.feed(piece); piece = next()) {
        }
        if (scan.refusal() != JsonScan::Refusal::none) throw refused();
        throw;
    }
    if (scan.refusal() != JsonScan::Refusal::none) throw refused();
}

// A JSON document from outside, parsed whole into `Json` (nlohmann::json, OrderedJson), with the
// text of every number that the value it holds would not write back as it was written (1.10,
// 1e5, -0, a 30-digit id, 1e400), so that a reader that only passes numbers on keeps their
// digits, while one that computes with a number has the nearest double (±infinity past the
// largest). A key written twice in one object keeps its first place and its last value. Refused
// as parseJson refuses. The numbers' texts are found by the places of their values, so a parsed
// document is neither copied nor moved: copy root() for a plain document.
template <class Json = nlohmann::json>
class ParsedJson {
public:
    explicit ParsedJson(std::string_view text, int depthLimit = kJsonNestingLimit,
                        long long stringLimit = kTextLengthBound) {
        JsonScan scan(depthLimit, stringLimit);
        if (!scan.feed(text)) throw JsonRefused(scan.refusal(), scan.reason());
        const std::function<std::string_view()> next = wholeJsonText(text);
        Builder builder(m_root);
        JsonEventParser<Builder>(next, builder, stringLimit).run();
        if (!builder.pending.empty()) placeTexts(builder.pending);
    }
    ParsedJson(const ParsedJson&) = delete;
    ParsedJson& operator=(const ParsedJson&) = delete;

    const Json& root() const { return m_root; }
    // The document itself, its numbers' texts given up.
    Json release() {
        m_texts.clear();
        return std::move(m_root);
    }

    // The text a number of this document was written with; any other value's own JSON text.
    std::string numberText(const Json& value) const {
        const auto found = m_texts.find(&value);
        return found != m_texts.end() ? found->second : value.dump();
    }

private:
    using Pending = std::vector<std::pair<std::string, double>>;

    // While the document is built a number with a text of its own holds a NaN that carries the
    // text's index (no JSON number reads as NaN); once every value is in its place, the NaN gives
    // way to the number's nearest double and the text is filed under the value's address.
    static double marker(std::size_t index) {
        return std::bit_cast<double>(std::uint64_t(0x7FF8000000000000ULL) | std::uint64_t(index));
    }
    static std::size_t indexOf(double marker) {
        return std::size_t(std::bit_cast<std::uint64_t>(marker) & 0x0007FFFFFFFFFFFFULL);
    }

    struct Builder {
        explicit Builder(Json& root) : root(root) {}
        Json& root;
        std::vector<Json*> open;
        Json* member = nullptr;
        bool placedRoot = false;
        Pending pending;

        Json* place(Json&& value) {
            if (open.empty()) {
                root = std::move(value);
                return &root;
            }
            Json& parent = *open.back();
            if (parent.is_array()) {
                auto& elements = parent.template get_ref<typename Json::array_t&>();
                elements.push_back(std::move(value));
                return &elements.back();
            }
            *member = std::move(value);
            return member;
        }
        void null() { place(Json()); }
        void boolean(bool value) { place(Json(value)); }
        void string(std::string& value) { place(Json(std::move(value))); }
        void number(std::string_view text) {
            const bool integral = text.find_first_of(".eE") == std::string_view::npos && text != "-0";
            if (integral) {
                const char* const end = text.data() + text.size();
                if (text.front() == '-') {
                    std::int64_t value = 0;
                    const auto [at, error] = std::from_chars(text.data(), end, value);
                    if (error == std::errc() && at == end) {
                        place(Json(value));
                        return;
                    }
                } else {
                    std::uint64_t value = 0;
                    const auto [at, error] = std::from_chars(text.data(), end, value);
                    if (error == std::errc() && at == end) {
                        place(Json(value));
                        return;
                    }
                }
            }
            const double value = jsonNumberValue(text);
            Json number(value);
            if (std::isfinite(value) && number.dump() == text) {
                place(std::move(number));
                return;
            }
            place(Json(marker(pending.size())));
            pending.emplace_back(std::string(text), value);
        }
        void start_object() { open.push_back(place(Json(Json::value_t::object))); }
        void start_array() { open.push_back(place(Json(Json::value_t::array))); }
        void end_object() { open.pop_back(); }
        void end_array() { open.pop_back(); }
        void key(std::string& key) {
            member = &open.back()->template get_ref<typename Json::object_t&>()[key];
        }
    };

    void placeTexts(Pending& pending) {
        std::vector<Json*> walk{&m_root};
        while (!walk.empty()) {
            Json* value = walk.back();
            walk.pop_back();
            if (value->is_structured()) {
                for (auto& element : *value) walk.push_back(&element);
            } else if (value->is_number_float() && std::isnan(value->template get<double>())) {
                auto& [text, number] = pending[indexOf(value->template get<double>())];
                *value = Json(number);
                m_texts.emplace(value, std::move(text));
            }
        }
    }

    Json m_root;
    std::unordered_map<const Json*, std::string> m_texts;
};

// The one parse of outside JSON held whole: the text is scanned first (JsonScan), then parsed.
// Numbers hold their nearest doubles (ParsedJson keeps their texts). Throws JsonRefused.
template <class Json = nlohmann::json>
Json parseJson(std::string_view bytes, int depthLimit = kJsonNestingLimit,
               long long stringLimit = kTextLengthBound) {
    return ParsedJson<Json>(bytes, depthLimit, stringLimit).release();
}

// The whole of a JSON text from outside, read a piece at a time through `read` (which fills the
// buffer it is given and returns how many bytes it put there, 0 at the end) and scanned as it
// comes, so that a text nested too deep or holding too long a string is refused (JsonRefused)
// before the rest of it is held. What `read` throws passes through.
inline std::string readScannedJson(const std::function<std::size_t(char*, std::size_t)>& read,
                                   int depthLimit = kJsonNestingLimit,
                                   long long stringLimit = kTextLengthBound) {
    constexpr std::size_t kPiece = std::size_t(1) << 20;
    JsonScan scan(depthLimit, stringLimit);
    std::string text;
    for (;;) {
        const std::size_t at = text.size();
        text.resize(at + kPiece);
        const std::size_t n = read(text.data() + at, kPiece);
        text.resize(at + n);
        if (n == 0) return text;
        if (!scan.feed(std::string_view(text).substr(at))) throw JsonRefused(scan.refusal(), scan.reason());
    }
}

}  // namespace zintu
