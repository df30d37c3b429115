#include "textcodec/TextDecoding.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QUrl>

#include <uchardet/uchardet.h>
#include <unicode/ucnv.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace zintu {

namespace {

constexpr qint64 kPiece = 1 << 20;

// Strict UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF), fed piece by piece.
class Utf8Validator {
public:
    void feed(QByteArrayView bytes) {
        const char* p = bytes.data();
        const char* end = p + bytes.size();
        while (p < end) {
            // Runs of ASCII, eight bytes at a time.
            if (m_needed == 0) {
                while (end - p >= 8) {
                    uint64_t word;
                    std::memcpy(&word, p, 8);
                    if (word & 0x8080808080808080ull) break;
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

private:
    bool m_little;
    bool m_haveByte = false;
    unsigned char m_byte = 0;
    bool m_expectLow = false;
    bool m_valid = true;
};

// The UTF-16 unit of each byte of a single-byte charset that ICU knows, or none for a charset
// that is not single-byte or maps some byte to nothing. Built once per charset.
std::shared_ptr<const std::array<char16_t, 256>> singleByteTable(const QByteArray& name,
                                                                 std::array<bool, 256>* mapped) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name.constData(), &status);
    if (U_FAILURE(status)) return nullptr;
    std::shared_ptr<std::array<char16_t, 256>> table;
    if (ucnv_getMaxCharSize(converter) == 1 && ucnv_getMinCharSize(converter) == 1) {
        ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        table = std::make_shared<std::array<char16_t, 256>>();
        for (int b = 0; b < 256 && U_SUCCESS(status); ++b) {
            const char byte = char(b);
            UChar out[4];
            UErrorCode one = U_ZERO_ERROR;
            ucnv_reset(converter);
            const int32_t n = ucnv_toUChars(converter, out, 4, &byte, 1, &one);
            (*mapped)[size_t(b)] = U_SUCCESS(one) && n == 1;
            (*table)[size_t(b)] = (*mapped)[size_t(b)] ? out[0] : u'\uFFFD';
        }
    }
    ucnv_close(converter);
    return table;
}

// Whether ICU converts every byte of a charset with several bytes a character, fed piece by
// piece; a byte sequence that is illegal or unassigned stops it.
class MultiByteValidator {
public:
    explicit MultiByteValidator(const QByteArray& name) {
        UErrorCode status = U_ZERO_ERROR;
        m_converter = ucnv_open(name.constData(), &status);
        if (U_FAILURE(status)) {
            m_converter = nullptr;
            return;
        }
        ucnv_setToUCallBack(m_converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        m_valid = U_SUCCESS(status);
        m_name = ucnv_getName(m_converter, &status);
    }
    ~MultiByteValidator() {
        if (m_converter) ucnv_close(m_converter);
    }
    MultiByteValidator(const MultiByteValidator&) = delete;
    MultiByteValidator& operator=(const MultiByteValidator&) = delete;

    void feed(QByteArrayView bytes, bool last) {
        if (!m_valid) return;
        const char* source = bytes.data();
        const char* sourceEnd = source + bytes.size();
        UChar scratch[4096];
        for (;;) {
            UChar* target = scratch;
            UErrorCode status = U_ZERO_ERROR;
            ucnv_toUnicode(m_converter, &target, scratch + std::size(scratch), &source, sourceEnd, nullptr,
                           last, &status);
            if (status == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(status)) m_valid = false;
            return;
        }
    }
    bool valid() const { return m_converter && m_valid; }
    QByteArray name() const { return m_name; }

private:
    UConverter* m_converter = nullptr;
    bool m_valid = false;
    QByteArray m_name;
};

struct SingleByteCharset {
    std::shared_ptr<const std::array<char16_t, 256>> table;
    std::array<bool, 256> mapped{};
};

const SingleByteCharset* charset(const QByteArray& name) {
    static std::mutex lock;
    static std::unordered_map<std::string, SingleByteCharset> known;
    const std::lock_guard guard(lock);
    auto found = known.find(name.toStdString());
    if (found == known.end()) {
        SingleByteCharset entry;
        entry.table = singleByteTable(name, &entry.mapped);
        found = known.emplace(name.toStdString(), std::move(entry)).first;
    }
    return found->second.table ? &found->second : nullptr;
}

// Everything the choice needs, gathered in one pass over the bytes.
class EncodingProbe {
public:
    explicit EncodingProbe(UnknownCharset unknown) : m_unknown(unknown) {}

    void feed(QByteArrayView bytes) {
        const bool first = m_size == 0;
        if (m_head.size() < kPiece)
            m_head.append(bytes.first(std::min<qsizetype>(bytes.size(), kPiece - m_head.size())));
        if (first && !bytes.isEmpty()) {
            // UTF-16 can only be chosen for a mark, NULs in every other byte or the detector's
            // word, all of which the first piece shows: other files skip those checks.
            const QByteArrayView head(m_head);
            m_guess = detectorGuess();
            m_maybeUtf16 = head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF") || nulOrder() != 0 ||
                           m_guess.startsWith("UTF-16");
            if (!m_guess.isEmpty() && !m_guess.startsWith("UTF") && m_guess != "ASCII" && !charset(m_guess))
                m_multi = std::make_unique<MultiByteValidator>(m_guess);
        }
        if (m_multi) m_multi->feed(bytes, false);
        if (!m_utf8.failed()) m_utf8.feed(bytes);
        if (m_maybeUtf16) {
            m_le.feed(bytes);
            m_be.feed(bytes);
        }
        for (char c : bytes) m_seen[static_cast<unsigned char>(c)] = true;
        m_size += bytes.size();
    }

    std::optional<TextEncoding> choose() {
        if (m_multi) m_multi->feed({}, true);
        const QByteArrayView head(m_head);
        TextEncoding encoding;
        if (head.startsWith("\xEF\xBB\xBF") && m_utf8.valid()) {
            encoding.markLength = 3;
            return encoding;
        }
        if (head.startsWith("\xFF\xFE") && m_size % 2 == 0 && m_maybeUtf16 && m_le.valid())
            return utf16(true, 2);
        if (head.startsWith("\xFE\xFF") && m_size % 2 == 0 && m_maybeUtf16 && m_be.valid())
            return utf16(false, 2);
        // Every other byte NUL is UTF-16 of Latin text, though it is valid UTF-8 too: no text
        // meant as UTF-8 holds NULs.
        const int order = m_size % 2 == 0 && m_size > 0 ? nulOrder() : 0;
        if (order != 0 && m_maybeUtf16 && (order > 0 ? m_le.valid() : m_be.valid()))
            return utf16(order > 0, 0);
        if (m_utf8.valid()) return encoding;

        const QByteArray& guess = m_guess;
        if (m_size % 2 == 0 && m_size > 0 && m_maybeUtf16 && guess.startsWith("UTF-16")) {
            const bool little = guess != "UTF-16BE";
            if (little ? m_le.valid() : m_be.valid()) return utf16(little, 0);
        }
        if (m_multi && m_multi->valid()) {
            TextEncoding multi;
            multi.kind = TextEncoding::Kind::multiByte;
            multi.name = m_multi->name();
            return multi;
        }
        const QByteArray fallback =
            m_unknown == UnknownCharset::windows1252 ? QByteArray("windows-1252") : QByteArray();
        for (const QByteArray& name : {guess, fallback}) {
            if (name.isEmpty() || name.startsWith("UTF") || name == "ASCII") continue;
            const SingleByteCharset* set = charset(name);
            if (!set) continue;
            bool covers = true;
            for (int b = 0; b < 256 && covers; ++b) covers = !m_seen[size_t(b)] || set->mapped[size_t(b)];
            if (!covers) continue;
            TextEncoding single;
            single.kind = TextEncoding::Kind::singleByte;
            single.table = set->table;
            single.name = name;
            return single;
        }
        return std::nullopt;
    }

private:
    static TextEncoding utf16(bool little, int mark) {
        TextEncoding encoding;
        encoding.kind = little ? TextEncoding::Kind::utf16le : TextEncoding::Kind::utf16be;
        encoding.markLength = mark;
        encoding.name = little ? "UTF-16LE" : "UTF-16BE";
        return encoding;
    }

    // 1: NUL in most odd bytes (little-endian text of Latin letters), -1: in most even bytes, 0: neither.
    int nulOrder() const {
        qsizetype even = 0, odd = 0;
        const qsizetype pairs = m_head.size() / 2;
        for (qsizetype i = 0; i + 1 < m_head.size(); i += 2) {
            if (m_head[i] == 0) ++even;
            if (m_head[i + 1] == 0) ++odd;
        }
        if (pairs == 0) return 0;
        if (odd * 4 >= pairs && odd > 4 * even) return 1;
        if (even * 4 >= pairs && even > 4 * odd) return -1;
        return 0;
    }

    QByteArray detectorGuess() const {
        uchardet_t detector = uchardet_new();
        QByteArray name;
        if (uchardet_handle_data(detector, m_head.constData(), size_t(m_head.size())) == 0) {
            uchardet_data_end(detector);
            name = QByteArray(uchardet_get_charset(detector)).toUpper();
        }
        uchardet_delete(detector);
        return name;
    }

    UnknownCharset m_unknown;
    QByteArray m_head;
    QByteArray m_guess;
    std::unique_ptr<MultiByteValidator> m_multi;
    Utf8Validator m_utf8;
    Utf16Validator m_le{true}, m_be{false};
    std::array<bool, 256> m_seen{};
    qint64 m_size = 0;
    bool m_maybeUtf16 = false;
};

template <class Each>
void readPieces(const QString& path, const OperationContext* context, Each&& each) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw OperationError::readFailed(QUrl::fromLocalFile(path), file.errorString());
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (;;) {
        if (context) context->throwIfCancelled();
        const qint64 n = file.read(buffer.data(), kPiece);
        if (n < 0) throw OperationError::readFailed(QUrl::fromLocalFile(path), file.errorString());
        if (n == 0) break;
        each(QByteArrayView(buffer.constData(), n));
    }
}

// A descriptor closed when it goes.
class Descriptor {
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

}  // namespace

struct TextDecoder::Converter {
    UConverter* converter = nullptr;
    ~Converter() {
        if (converter) ucnv_close(converter);
    }
};

TextDecoder::TextDecoder(const TextEncoding& encoding) : m_encoding(encoding) {
    if (m_encoding.kind == TextEncoding::Kind::multiByte) {
        m_converter = std::make_unique<Converter>();
        UErrorCode status = U_ZERO_ERROR;
        m_converter->converter = ucnv_open(m_encoding.name.constData(), &status);
        if (U_FAILURE(status))
            m_converter->converter = nullptr;
        else
            ucnv_setToUCallBack(m_converter->converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                                &status);
    }
}

TextDecoder::~TextDecoder() = default;

QString TextDecoder::decode(QByteArrayView bytes) {
    if (!m_started && m_encoding.markLength > 0) {
        // The mark may be split over pieces in theory; pieces are large, so only the first holds it.
        m_pending.append(bytes);
        if (m_pending.size() < m_encoding.markLength) return {};
        m_started = true;
        const QByteArray rest = m_pending.mid(m_encoding.markLength);
        m_pending.clear();
        return decode(rest);
    }
    QString text;
    switch (m_encoding.kind) {
        case TextEncoding::Kind::utf8: {
            // Carry an incomplete sequence at the end over to the next piece.
            QByteArray joined = m_pending + bytes.toByteArray();
            qsizetype end = joined.size();
            qsizetype back = end - 1, count = 0;
            while (back >= 0 && count < 3 && (static_cast<unsigned char>(joined[back]) & 0xC0) == 0x80) {
                --back;
                ++count;
            }
            if (back >= 0) {
                const auto lead = static_cast<unsigned char>(joined[back]);
                const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
                if (length > count + 1) end = back;
            }
            text = QString::fromUtf8(joined.constData(), end);
            m_pending = joined.mid(end);
            break;
        }
        case TextEncoding::Kind::utf16le:
        case TextEncoding::Kind::utf16be: {
            QByteArray joined = m_pending + bytes.toByteArray();
            const qsizetype units = joined.size() / 2;
            text.resize(units);
            const bool little = m_encoding.kind == TextEncoding::Kind::utf16le;
            const auto* raw = reinterpret_cast<const unsigned char*>(joined.constData());
            char16_t* out = reinterpret_cast<char16_t*>(text.data());
            for (qsizetype i = 0; i < units; ++i)
                out[i] = little ? char16_t(raw[2 * i] | raw[2 * i + 1] << 8)
                                : char16_t(raw[2 * i] << 8 | raw[2 * i + 1]);
            m_pending = joined.mid(units * 2);
            break;
        }
        case TextEncoding::Kind::multiByte: {
            // Detection converted every byte already; the converter carries a character split
            // between pieces over to the next.
            if (!m_converter->converter) break;
            const char* source = bytes.data();
            const char* sourceEnd = source + bytes.size();
            qsizetype written = 0;
            text.resize(bytes.size() + 16);
            for (;;) {
                auto* begin = reinterpret_cast<UChar*>(text.data());
                UChar* target = begin + written;
                UErrorCode status = U_ZERO_ERROR;
                ucnv_toUnicode(m_converter->converter, &target, begin + text.size(), &source, sourceEnd,
                               nullptr, false, &status);
                written = target - begin;
                if (status != U_BUFFER_OVERFLOW_ERROR) break;
                text.resize(text.size() * 2);
            }
            text.truncate(written);
            break;
        }
        case TextEncoding::Kind::singleByte: {
            text.resize(bytes.size());
            char16_t* out = reinterpret_cast<char16_t*>(text.data());
            const auto& table = *m_encoding.table;
            for (qsizetype i = 0; i < bytes.size(); ++i) out[i] = table[static_cast<unsigned char>(bytes[i])];
            break;
        }
    }
    if (!m_started) {
        m_started = !text.isEmpty();
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    }
    return text;
}

std::optional<TextEncoding> detectTextEncoding(const QByteArray& bytes, UnknownCharset unknown) {
    EncodingProbe probe(unknown);
    probe.feed(bytes);
    return probe.choose();
}

std::optional<TextEncoding> detectFileEncoding(const QString& path, const OperationContext* context,
                                               UnknownCharset unknown) {
    EncodingProbe probe(unknown);
    readPieces(path, context, [&](QByteArrayView piece) { probe.feed(piece); });
    return probe.choose();
}

void forEachTextPiece(const QString& path, const TextEncoding& encoding,
                      const std::function<void(QStringView)>& sink, const OperationContext* context) {
    TextDecoder decoder(encoding);
    readPieces(path, context, [&](QByteArrayView piece) {
        const QString text = decoder.decode(piece);
        if (!text.isEmpty()) sink(text);
    });
}

bool forEachUtf8Piece(const QString& path, const std::function<void(QStringView)>& sink,
                      const OperationContext* context) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    bool valid = true;
    QByteArray tail;  // the last bytes read, where a sequence may still be open
    readPieces(path, context, [&](QByteArrayView piece) {
        if (!valid) return;
        const QString text = utf8.decode(piece);
        valid = !utf8.hasError();
        if (valid && !text.isEmpty()) sink(text);
        tail.append(piece.last(std::min<qsizetype>(piece.size(), 4)));
        tail = tail.right(4);
    });
    if (!valid) return false;
    // The decoder holds a sequence cut short by the end of the file without a word: it is not text.
    qsizetype back = tail.size() - 1, continuation = 0;
    while (back >= 0 && continuation < 3 && (static_cast<unsigned char>(tail[back]) & 0xC0) == 0x80) {
        --back;
        ++continuation;
    }
    if (back < 0) return continuation == 0;
    const auto lead = static_cast<unsigned char>(tail[back]);
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return length == continuation + 1;
}

std::optional<QString> decodeText(const QByteArray& bytes, TextFallback fallback) {
    const std::optional<TextEncoding> encoding = detectTextEncoding(
        bytes, fallback == TextFallback::windows1252 ? UnknownCharset::windows1252 : UnknownCharset::refuse);
    if (encoding) return TextDecoder(*encoding).decode(bytes);
    if (fallback == TextFallback::latin1) return QString::fromLatin1(bytes);
    return std::nullopt;
}

std::optional<QString> decodeDeclaredText(const QByteArray& bytes, const QByteArray& charset,
                                          TextFallback fallback) {
    if (!charset.isEmpty() && bytes.size() < INT32_MAX / 2) {
        UErrorCode status = U_ZERO_ERROR;
        UConverter* converter = ucnv_open(charset.constData(), &status);
        if (U_SUCCESS(status)) {
            ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
            QString text(bytes.size() * 2 + 2, Qt::Uninitialized);
            const int32_t length =
                ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()), int32_t(text.size()),
                              bytes.constData(), int32_t(bytes.size()), &status);
            ucnv_close(converter);
            if (U_SUCCESS(status)) {
                text.truncate(length);
                if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
                return text;
            }
        }
    }
    return decodeText(bytes, fallback);
}

namespace {

// The bytes of a regular file, at most `maxBytes` (when not negative): past it, either refused as
// too large or cut there.
enum class PastTheCap { refuse, cut };
QByteArray readRegularFile(const QString& path, qint64 maxBytes, PastTheCap past,
                           const OperationContext* context) {
    const QUrl url = QUrl::fromLocalFile(path);
    // Non-blocking so that opening a pipe does not wait for a writer; cleared once the file is
    // known to be a regular one.
    const Descriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (file.fd() < 0) throw OperationError::readFailed(url, QString::fromLocal8Bit(std::strerror(errno)));
    struct stat st;
    if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode))
        throw OperationError::readFailed(url, QStringLiteral("Not a regular file."));
    ::fcntl(file.fd(), F_SETFL, ::fcntl(file.fd(), F_GETFL) & ~O_NONBLOCK);
    const auto tooLarge = [&] {
        return OperationError::unsupportedInput(QFileInfo(path).fileName() +
                                                QStringLiteral(" is too large."));
    };
    if (past == PastTheCap::refuse && maxBytes >= 0 && st.st_size > maxBytes) throw tooLarge();
    // The size on record is only a hint: the file may grow or shrink while it is read.
    QByteArray bytes;
    bytes.reserve(qsizetype(std::min<qint64>(st.st_size, maxBytes >= 0 ? maxBytes : st.st_size)) + 1);
    QByteArray piece(kPiece, Qt::Uninitialized);
    for (;;) {
        if (context) context->throwIfCancelled();
        qint64 want = kPiece;
        if (maxBytes >= 0)
            want = std::min<qint64>(want, maxBytes + (past == PastTheCap::refuse ? 1 : 0) - bytes.size());
        if (want == 0) break;
        const ssize_t n = ::read(file.fd(), piece.data(), size_t(want));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OperationError::readFailed(url, QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0) break;
        bytes.append(piece.constData(), qsizetype(n));
        if (maxBytes >= 0 && bytes.size() > maxBytes) throw tooLarge();
    }
    return bytes;
}

}  // namespace

QByteArray readTextFileBytes(const QString& path, qint64 maxBytes, const OperationContext* context) {
    return readRegularFile(path, maxBytes, PastTheCap::refuse, context);
}

QByteArray readTextFileHead(const QString& path, qint64 maxBytes, const OperationContext* context) {
    return readRegularFile(path, maxBytes, PastTheCap::cut, context);
}

QString readTextFile(const QString& path, TextFallback fallback, qint64 maxBytes,
                     const OperationContext* context) {
    std::optional<QString> text = decodeText(readTextFileBytes(path, maxBytes, context), fallback);
    if (!text)
        throw OperationError::unsupportedInput(QStringLiteral("Couldn't read ") + QFileInfo(path).fileName() +
                                               QStringLiteral(" as text."));
    return std::move(*text);
}

}  // namespace zintu
