/*
 * Turns the bytes of a text, fed piece by piece in order, into UTF-16. decode splits the input
 * where the encoding is known to stop and gives the part before it to decodeWhole, the part after
 * it to a second decoder or to a single U+FFFD. decodeWhole takes off the mark and converts by
 * kind, keeping the bytes of an unfinished character in m_pending, or inside the converter for
 * multi-byte charsets, until the next piece. finish has to follow the last piece, as only it
 * reports a character that was never completed.
 */
#include "textcodec/TextDecoding.h"

#include "textcodec/CharsetTables.h"

#include <algorithm>

namespace zintu {

struct TextDecoder::Converter {
    explicit Converter(const QByteArray& name) : reader(name) {}
    textcodec::MultiByteReader reader;
};

TextDecoder::TextDecoder(const TextEncoding& encoding) : m_encoding(encoding) {
    if (m_encoding.kind == TextEncoding::Kind::multiByte)
        m_converter = std::make_unique<Converter>(m_encoding.name);
}

TextDecoder::~TextDecoder() = default;

QString TextDecoder::decode(QByteArrayView bytes) {
    if (m_encoding.brokenFrom < 0) return decodeWhole(bytes);
    // Where the encoding stops, the rest reads in the tail's encoding, or as one U+FFFD.
    if (m_tail) return m_tail->decode(bytes);
    // How many bytes of this piece still come before the stop, taken before m_offset moves on.
    // With brokenFrom at 10 and 8 bytes already fed, a piece of 5 has room for 2: those are
    // decoded here and the other 3 go to the tail.
    const qint64 room = std::max<qint64>(0, m_encoding.brokenFrom - m_offset);
    m_offset += bytes.size();
    if (bytes.size() <= room) return decodeWhole(bytes);
    // Without a tail, the first piece past the stop has already given the one U+FFFD that stands
    // for all the rest, so later pieces add nothing.
    if (m_broken) return {};
    m_broken = true;
    QString text = decodeWhole(bytes.first(room));
    // A high surrogate the stop left without its other half is no character.
    if (!m_pending.isEmpty()) text += QChar(QChar::ReplacementCharacter);
    // Bytes left waiting at the stop can't be completed by what follows it; kept, they would make
    // finish report a cut character as well.
    m_pending.clear();
    if (!m_encoding.tail) return text + QChar(QChar::ReplacementCharacter);
    m_tail = std::make_unique<TextDecoder>(*m_encoding.tail);
    return text + m_tail->decode(bytes.sliced(room));
}

QString TextDecoder::decodeWhole(QByteArrayView bytes) {
    if (!m_started && m_encoding.markLength > 0) {
        // The mark may be split over pieces in theory; pieces are large, so only the first holds it.
        m_pending.append(bytes);
        if (m_pending.size() < m_encoding.markLength) return {};
        // Set before the call below, so that it goes on to the conversion instead of looking for
        // the mark again, and so that a U+FEFF right after the mark is not dropped by the check at
        // the end. m_pending is emptied first too, or the conversion would put the mark's bytes
        // back in front.
        m_started = true;
        const QByteArray rest = m_pending.mid(m_encoding.markLength);
        m_pending.clear();
        return decodeWhole(rest);
    }
    QString text;
    switch (m_encoding.kind) {
        case TextEncoding::Kind::utf8: {
            // Carry an incomplete sequence at the end over to the next piece.
            QByteArray joined = m_pending + bytes.toByteArray();
            qsizetype end = joined.size();
            qsizetype back = end - 1, count = 0;
            // Steps back over at most three continuation bytes to the lead byte of the last
            // sequence, whose length tells whether it is complete. A piece ending in E2 82 has a
            // lead of length 3 and one continuation byte, so both bytes wait; once AC arrives,
            // count is 2 and the whole sequence is decoded.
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
            // A high surrogate at the end may pair with the next piece's first unit; a surrogate
            // without its other half is U+FFFD.
            qsizetype whole = units;
            // The half pair is held back as raw bytes, along with an odd byte after it. Five bytes
            // make 2 units; if the second is a high surrogate, whole becomes 1 and the last 3
            // bytes wait in m_pending.
            if (whole > 0 && QChar::isHighSurrogate(out[whole - 1])) --whole;
            for (qsizetype i = 0; i < whole; ++i) {
                if (QChar::isHighSurrogate(out[i]) && i + 1 < whole && QChar::isLowSurrogate(out[i + 1]))
                    ++i;
                else if (QChar::isSurrogate(out[i]))
                    out[i] = QChar::ReplacementCharacter;
            }
            text.truncate(whole);
            m_pending = joined.mid(whole * 2);
            break;
        }
        case TextEncoding::Kind::utf32le:
        case TextEncoding::Kind::utf32be: {
            QByteArray joined = m_pending + bytes.toByteArray();
            const qsizetype units = joined.size() / 4;
            text.reserve(units);
            const bool little = m_encoding.kind == TextEncoding::Kind::utf32le;
            const auto* raw = reinterpret_cast<const unsigned char*>(joined.constData());
            for (qsizetype i = 0; i < units; ++i, raw += 4) {
                const char32_t code = little ? char32_t(raw[0] | raw[1] << 8 | raw[2] << 16 | raw[3] << 24)
                                             : char32_t(raw[0] << 24 | raw[1] << 16 | raw[2] << 8 | raw[3]);
                // Detection read every unit; one that is no character all the same is no text.
                const bool character = code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
                if (!character)
                    text.append(QChar::ReplacementCharacter);
                else if (code > 0xFFFF) {
                    text.append(QChar(QChar::highSurrogate(code)));
                    text.append(QChar(QChar::lowSurrogate(code)));
                } else
                    text.append(QChar(char16_t(code)));
            }
            m_pending = joined.mid(units * 4);
            break;
        }
        case TextEncoding::Kind::multiByte: {
            // Detection converted every byte already; the converter carries a character split
            // between pieces over to the next.
            if (!m_converter->reader.opened()) break;
            const char* source = bytes.data();
            const char* sourceEnd = source + bytes.size();
            qsizetype written = 0;
            text.resize(bytes.size() + 16);
            for (;;) {
                // Fetched anew on each round, since the resize below may move the buffer;
                // `written` is kept as a count for the same reason.
                auto* begin = reinterpret_cast<char16_t*>(text.data());
                char16_t* target = begin + written;
                const auto outcome =
                    m_converter->reader.read(target, begin + text.size(), source, sourceEnd, false);
                written = target - begin;
                if (outcome != textcodec::MultiByteReader::Outcome::targetFull) break;
                text.resize(text.size() * 2);
            }
            text.truncate(written);
            break;
        }
        case TextEncoding::Kind::singleByte: {
            text.resize(bytes.size());
            char16_t* out = reinterpret_cast<char16_t*>(text.data());
            const auto& table = *m_encoding.table;
            // The cast matters where char is signed: byte 0xE9 would otherwise index the table at
            // -23.
            for (qsizetype i = 0; i < bytes.size(); ++i) out[i] = table[static_cast<unsigned char>(bytes[i])];
            break;
        }
    }
    if (!m_started) {
        // Text that is still empty leaves the check open, so a U+FEFF split between pieces is
        // found too: in UTF-16LE, a first piece of FF alone gives nothing, and FE in the next
        // completes the mark. The flag is set before the removal, so a second U+FEFF stays.
        m_started = !text.isEmpty();
        if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    }
    return text;
}

QString TextDecoder::finish() {
    if (m_tail) return m_tail->finish();
    bool cut = !m_pending.isEmpty();
    // A multi-byte character left unfinished sits in the reader, not in m_pending, so the reader
    // is asked with no more input and the last-piece flag set. What it writes to scratch is
    // discarded; only the outcome counts.
    if (m_encoding.kind == TextEncoding::Kind::multiByte && m_converter->reader.opened()) {
        char16_t scratch[8];
        char16_t* target = scratch;
        const char none = 0;
        const char* source = &none;
        cut = cut || m_converter->reader.read(target, scratch + std::size(scratch), source, &none, true) ==
                         textcodec::MultiByteReader::Outcome::truncated;
    }
    m_pending.clear();
    return cut ? QString(QChar(0xFFFD)) : QString();
}

}  // namespace zintu
