#pragma once

// The converters of the charsets the decoder reads: a table of 256 characters for each charset
// of one byte a character, and a reader of the charsets of several.

#include <QByteArray>
#include <QByteArrayView>

#include <array>
#include <memory>

struct UConverter;

namespace zintu::textcodec {

struct SingleByteCharset {
    std::shared_ptr<const std::array<char16_t, 256>> table;
    // Whether the charset reads the byte at all.
    std::array<bool, 256> mapped{};
};

// The table of a charset of one byte a character, by its converter's name; null for one that is
// not single-byte or that no converter here reads. Built once per charset and kept.
const SingleByteCharset* singleByteCharset(const QByteArray& name);

// Whether a single-byte charset reads every ASCII byte.
bool readsAscii(const SingleByteCharset& set);

// Reads a charset of several bytes a character into UTF-16 piece by piece, a character split
// between pieces carried over to the next: through ICU's converter, or for Johab, which ICU here
// lacks, through a table read from the C library's converter (its bytes below 0x80 read as ASCII,
// as Windows reads them: the C library reads 0x5C as the won sign, which turns every backslash of
// a path into one). A byte sequence that is illegal or unassigned stops it.
class MultiByteReader {
public:
    enum class Outcome { done, targetFull, illegal, truncated };

    explicit MultiByteReader(const QByteArray& name);
    ~MultiByteReader();
    MultiByteReader(const MultiByteReader&) = delete;
    MultiByteReader& operator=(const MultiByteReader&) = delete;

    bool opened() const { return m_icu || m_pairs; }
    // ICU's name for the charset, or "JOHAB".
    QByteArray name() const { return m_name; }
    // Converts from `source` up to `sourceEnd` into `target` up to `limit`, advancing both:
    // `targetFull` where the target ran out first, `illegal` at bytes the charset does not read,
    // `truncated` where `last` and the bytes end inside a character.
    Outcome read(char16_t*& target, char16_t* limit, const char*& source, const char* sourceEnd, bool last);

private:
    UConverter* m_icu = nullptr;
    // Johab's: the character of each lead byte from 0x80 and trail byte, 0 for none.
    const std::array<char16_t, 128 * 256>* m_pairs = nullptr;
    int m_lead = -1;  // a lead byte whose trail the next piece holds
    QByteArray m_name;
};

// Whether a charset with several bytes a character reads every byte, fed piece by piece; a byte
// sequence that is illegal or unassigned stops it.
class MultiByteValidator {
public:
    explicit MultiByteValidator(const QByteArray& name) : m_reader(name), m_valid(m_reader.opened()) {}

    void feed(QByteArrayView bytes, bool last);
    bool valid() const { return m_valid; }
    QByteArray name() const { return m_reader.name(); }

private:
    MultiByteReader m_reader;
    bool m_valid = false;
};

}  // namespace zintu::textcodec
