#pragma once

// Checks that bytes are well-formed UTF-8, UTF-16 or UTF-32, fed piece by piece, and the word-wide
// byte tests that the checks and the evidence pass share.

#include <QByteArrayView>

#include <cstdint>
#include <cstring>

namespace zintu::textcodec {

inline constexpr uint64_t kHighBits = 0x8080808080808080ull, kLowBits = 0x0101010101010101ull;

// How many bytes of a word have their top bit set (a sum of eight ones and zeros, which the
// multiplication gathers in the top byte).
inline int highBytes(uint64_t word) { return int((((word & kHighBits) >> 7) * kLowBits) >> 56); }

// The top bit of each byte of a word that is zero, and no other bit: the sum of the low seven
// bits cannot carry into the next byte.
inline uint64_t zeroBytes(uint64_t word) {
    constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    return ~(((word & kLow7) + kLow7) | word | kLow7);
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), fed piece by piece.
class Utf8Validator {
public:
    void feed(QByteArrayView bytes) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            // Runs of ASCII, 32 then eight bytes at a time.
            if (m_needed == 0) {
                while (end - p >= 32) {
                    uint64_t words[4];
                    std::memcpy(words, p, 32);
                    if ((words[0] | words[1] | words[2] | words[3]) & kHighBits) break;
                    p += 32;
                }
                while (end - p >= 8) {
                    uint64_t word;
                    std::memcpy(&word, p, 8);
                    if (word & kHighBits) break;
                    p += 8;
                }
                if (p == end) break;
            }
            const auto b = static_cast<unsigned char>(*p++);
            if (m_needed == 0) {
                if (b < 0x80) continue;
                if (b >= 0xC2 && b <= 0xDF) {
                    m_needed = 1;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    m_needed = 2;
                    m_low = b == 0xE0 ? 0xA0 : 0x80;
                    m_high = b == 0xED ? 0x9F : 0xBF;
                    continue;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    m_needed = 3;
                    m_low = b == 0xF0 ? 0x90 : 0x80;
                    m_high = b == 0xF4 ? 0x8F : 0xBF;
                    continue;
                } else {
                    m_valid = false;
                    return;
                }
                m_low = 0x80;
                m_high = 0xBF;
                continue;
            }
            if (b < m_low || b > m_high) {
                m_valid = false;
                return;
            }
            m_low = 0x80;
            m_high = 0xBF;
            --m_needed;
        }
    }
    bool valid() const { return m_valid && m_needed == 0; }
    // Not inside a character: bytes of ASCII next would change nothing.
    bool between() const { return m_needed == 0; }
    bool failed() const { return !m_valid; }

private:
    int m_needed = 0;
    unsigned char m_low = 0x80, m_high = 0xBF;
    bool m_valid = true;
};

// Well-formed UTF-16 in one byte order: every high surrogate followed by a low one.
class Utf16Validator {
public:
    explicit Utf16Validator(bool littleEndian) : m_little(littleEndian) {}
    void feed(QByteArrayView bytes) {
        for (char c : bytes) {
            if (!m_valid) return;
            if (!m_haveByte) {
                m_byte = static_cast<unsigned char>(c);
                m_haveByte = true;
                continue;
            }
            m_haveByte = false;
            const auto second = static_cast<unsigned char>(c);
            const char16_t unit = m_little ? char16_t(m_byte | second << 8) : char16_t(m_byte << 8 | second);
            const bool high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
            if (m_expectLow != low) m_valid = false;
            m_expectLow = high;
        }
    }
    bool valid() const { return m_valid && !m_haveByte && !m_expectLow; }
    bool failed() const { return !m_valid; }

private:
    bool m_little;
    bool m_haveByte = false;
    unsigned char m_byte = 0;
    bool m_expectLow = false;
    bool m_valid = true;
};

// UTF-32 in one byte order: every unit a code point, none of them a surrogate.
class Utf32Validator {
public:
    explicit Utf32Validator(bool littleEndian) : m_little(littleEndian) {}
    void feed(QByteArrayView bytes) {
        for (char c : bytes) {
            if (!m_valid) return;
            const auto byte = static_cast<unsigned char>(c);
            m_unit = m_little ? (m_unit >> 8 | char32_t(byte) << 24) : (m_unit << 8 | byte);
            if (++m_have < 4) continue;
            m_have = 0;
            if (m_unit > 0x10FFFF || (m_unit >= 0xD800 && m_unit <= 0xDFFF)) m_valid = false;
        }
    }
    bool valid() const { return m_valid && m_have == 0; }
    bool failed() const { return !m_valid; }

private:
    bool m_little;
    char32_t m_unit = 0;
    int m_have = 0;
    bool m_valid = true;
};

}  // namespace zintu::textcodec
