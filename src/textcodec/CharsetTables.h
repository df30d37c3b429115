#pragma once

// The converters of the charsets the decoder reads: a table of 256 characters for each charset
// of one byte a character, and a check that ICU converts every byte of a charset of several.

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

// Whether ICU converts every byte of a charset with several bytes a character, fed piece by
// piece; a byte sequence that is illegal or unassigned stops it.
class MultiByteValidator {
public:
    explicit MultiByteValidator(const QByteArray& name);
    ~MultiByteValidator();
    MultiByteValidator(const MultiByteValidator&) = delete;
    MultiByteValidator& operator=(const MultiByteValidator&) = delete;

    void feed(QByteArrayView bytes, bool last);
    bool valid() const { return m_converter && m_valid; }
    QByteArray name() const { return m_name; }

private:
    UConverter* m_converter = nullptr;
    bool m_valid = false;
    QByteArray m_name;
};

}  // namespace zintu::textcodec
