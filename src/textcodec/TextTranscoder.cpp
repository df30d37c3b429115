#include "textcodec/PieceTranscoder.h"

#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "textcodec/RegularFile.h"
#include "textcodec/TextEvidence.h"

#include <QFile>

#include <unicode/ucnv.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace zintu {

namespace textcodec {

void PieceTranscoder::Close::operator()(UConverter* c) const { ucnv_close(c); }

PieceTranscoder::PieceTranscoder(const TextEncoding& source, const char* target, bool controlsStop)
    : m_controlsStop(controlsStop),
      m_skip(source.markLength),
      m_brokenFrom(source.brokenFrom),
      m_tailEncoding(source.tail),
      m_target(target),
      m_dropMark(source.markLength == 0) {
    const bool toUtf8 = std::strcmp(target, "UTF-8") == 0;
    if (toUtf8 && source.kind == TextEncoding::Kind::utf8) {
        m_path = Path::utf8;
        return;
    }
    if (source.kind == TextEncoding::Kind::singleByte && source.table) {
        m_table = source.table.get();
        m_replacing = source.replaced > 0;
    }
    if (toUtf8 && m_table) {
        m_path = Path::table;
        for (int b = 0; b < 256; ++b) {
            if (!readsByte(b)) continue;
            const char16_t c = (*m_table)[size_t(b)];
            Utf8Form& form = m_forms[size_t(b)];
            if (c < 0x80) {
                form.bytes[0] = char(c);
                form.length = 1;
            } else if (c < 0x800) {
                form.bytes[0] = char(0xC0 | c >> 6);
                form.bytes[1] = char(0x80 | (c & 0x3F));
                form.length = 2;
            } else {
                form.bytes[0] = char(0xE0 | c >> 12);
                form.bytes[1] = char(0x80 | (c >> 6 & 0x3F));
                form.bytes[2] = char(0x80 | (c & 0x3F));
                form.length = 3;
            }
            if (b < 0x80 && c != char16_t(b)) m_asciiAsIs = false;
        }
        m_markByte = -1;
        for (int b = 0; b < 256 && m_dropMark; ++b)
            if ((*m_table)[size_t(b)] == u'\uFEFF') m_markByte = b;
        return;
    }
    m_path = Path::icu;
    const QByteArray from = source.kind == TextEncoding::Kind::utf8      ? QByteArray("UTF-8")
                            : source.kind == TextEncoding::Kind::utf16le ? QByteArray("UTF-16LE")
                            : source.kind == TextEncoding::Kind::utf16be ? QByteArray("UTF-16BE")
                            : source.kind == TextEncoding::Kind::utf32le ? QByteArray("UTF-32LE")
                            : source.kind == TextEncoding::Kind::utf32be ? QByteArray("UTF-32BE")
                                                                         : source.name;
    UErrorCode status = U_ZERO_ERROR;
    // A single-byte source is read through its table: a charset of our own (ISO-8859-16) has no
    // converter, and the table says which bytes were replaced. One of several bytes a character is
    // read as detection read it.
    if (source.kind == TextEncoding::Kind::multiByte) {
        m_reader = std::make_unique<MultiByteReader>(from);
        if (!m_reader->opened()) status = U_FILE_ACCESS_ERROR;
    } else if (!m_table) {
        m_from.reset(ucnv_open(from.constData(), &status));
    }
    // UTF-16 was read whole units at a time: only a surrogate without its other half is left,
    // which reads as U+FFFD, as TextDecoder reads it.
    const bool utf16 =
        source.kind == TextEncoding::Kind::utf16le || source.kind == TextEncoding::Kind::utf16be;
    if (U_SUCCESS(status) && m_from)
        ucnv_setToUCallBack(m_from.get(), utf16 ? UCNV_TO_U_CALLBACK_SUBSTITUTE : UCNV_TO_U_CALLBACK_STOP,
                            nullptr, nullptr, nullptr, &status);
    if (U_SUCCESS(status)) m_to.reset(ucnv_open(target, &status));
    if (U_SUCCESS(status))
        ucnv_setFromUCallBack(m_to.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        throw OperationError::failedBecause(
            QStringLiteral("transcode"),
            QStringLiteral("The text converter for %1 is missing.")
                .arg(QString::fromLatin1(
                    m_from || m_table || (m_reader && m_reader->opened()) ? QByteArray(target) : from)));
}

PieceTranscoder::~PieceTranscoder() = default;

bool PieceTranscoder::readsByte(int b) const {
    const char16_t c = (*m_table)[size_t(b)];
    if (c == u'\uFFFD') return m_replacing;
    return !(m_controlsStop && c >= 0x80 && c <= 0x9F);
}

Transcoded PieceTranscoder::feed(QByteArrayView bytes, bool last, QByteArray& out) {
    if (m_brokenFrom < 0) return convert(bytes, last, out);
    // Up to where the source stops being itself; the rest is read in the tail's encoding, or
    // stands as one U+FFFD.
    if (m_tail) return m_tail->feed(bytes, last, out);
    const qint64 room = std::max<qint64>(0, m_brokenFrom - m_offset);
    m_offset += bytes.size();
    if (bytes.size() <= room) return convert(bytes, last, out);
    if (m_broken) return Transcoded::done;
    if (const Transcoded done = convert(bytes.first(room), true, out); done != Transcoded::done) return done;
    m_broken = true;
    if (m_tailEncoding) {
        m_tail = std::make_unique<PieceTranscoder>(*m_tailEncoding, m_target.constData(), m_controlsStop);
        return m_tail->feed(bytes.sliced(room), last, out);
    }
    static const char16_t kReplacement = u'\uFFFD';
    const UChar* pivot = reinterpret_cast<const UChar*>(&kReplacement);
    char buffer[16];
    char* target = buffer;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(m_to.get(), &target, buffer + sizeof buffer, &pivot, pivot + 1, nullptr, true, &status);
    if (U_FAILURE(status)) return Transcoded::unrepresentable;
    out.append(buffer, target - buffer);
    return Transcoded::done;
}

Transcoded PieceTranscoder::convert(QByteArrayView bytes, bool last, QByteArray& out) {
    if (m_skip > 0) {
        const qsizetype cut = std::min<qsizetype>(m_skip, bytes.size());
        bytes = bytes.sliced(cut);
        m_skip -= cut;
    }
    switch (m_path) {
        case Path::utf8:
            // A mark with none declared cannot happen here (detection takes a UTF-8 head that
            // starts with one as marked), so the bytes go out as they came.
            m_utf8.feed(bytes);
            if (m_utf8.failed() || (last && !m_utf8.valid())) return Transcoded::undecodable;
            out.append(bytes);
            return Transcoded::done;
        case Path::table:
            return fromTable(bytes, out);
        case Path::icu:
            return throughIcu(bytes, last, out);
    }
    return Transcoded::done;
}

Transcoded PieceTranscoder::fromTable(QByteArrayView bytes, QByteArray& out) {
    if (m_dropMark && !bytes.isEmpty()) {
        if (static_cast<unsigned char>(bytes[0]) == m_markByte) bytes = bytes.sliced(1);
        m_dropMark = false;
    }
    const qsizetype start = out.size();
    // Three bytes at most for each, and room for the four that every form copies (the eight that
    // a word of ASCII copies need no more: eight bytes left to read have 24 bytes of room).
    out.resize(start + bytes.size() * 3 + 4);
    char* const begin = out.data();
    char* to = begin + start;
    const auto* from = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = from + bytes.size();
    // Locals, as stores through `to` could change any member for all the compiler knows.
    const bool asciiAsIs = m_asciiAsIs;
    const Utf8Form* const forms = m_forms.data();
    while (from < end) {
        // ASCII eight bytes at a time, and where a word holds another byte, the ASCII before it in
        // one copy: the eight bytes are stored, and as many kept as come before that byte.
        if (asciiAsIs && end - from >= 8) {
            uint64_t word;
            std::memcpy(&word, from, 8);
            std::memcpy(to, from, 8);
            const uint64_t high = word & kHighBits;
            if (high == 0) {
                from += 8;
                to += 8;
                continue;
            }
            const int ascii = (std::endian::native == std::endian::little ? std::countr_zero(high)
                                                                          : std::countl_zero(high)) /
                              8;
            from += ascii;
            to += ascii;
        } else if (asciiAsIs && *from < 0x80) {
            *to++ = char(*from++);
            continue;
        }
        // The byte there through its form, and those outside ASCII after it (a word of Cyrillic or
        // Greek), without going back to the words of ASCII between them.
        do {
            const Utf8Form& form = forms[*from++];
            if (form.length == 0) {
                out.truncate(to - begin);
                return Transcoded::undecodable;
            }
            std::memcpy(to, form.bytes, 4);
            to += form.length;
        } while (from < end && (!asciiAsIs || *from >= 0x80));
    }
    out.truncate(to - begin);
    return Transcoded::done;
}

Transcoded PieceTranscoder::throughIcu(QByteArrayView bytes, bool last, QByteArray& out) {
    const char* source = bytes.data();
    const char* const sourceEnd = source + bytes.size();
    auto* const pivotStart = reinterpret_cast<UChar*>(m_pivot.data());
    auto* const pivotLimit = pivotStart + qsizetype(m_pivot.size());
    for (;;) {
        UChar* pivotEnd = pivotStart;
        UErrorCode status = U_ZERO_ERROR;
        if (m_table) {
            for (; source < sourceEnd && pivotEnd < pivotLimit; ++source) {
                const auto byte = static_cast<unsigned char>(*source);
                if (!readsByte(byte)) return Transcoded::undecodable;
                *pivotEnd++ = (*m_table)[byte];
            }
            if (source < sourceEnd) status = U_BUFFER_OVERFLOW_ERROR;
        } else if (m_reader) {
            switch (m_reader->read(pivotEnd, pivotLimit, source, sourceEnd, last)) {
                case MultiByteReader::Outcome::done:
                    break;
                case MultiByteReader::Outcome::targetFull:
                    status = U_BUFFER_OVERFLOW_ERROR;
                    break;
                case MultiByteReader::Outcome::illegal:
                case MultiByteReader::Outcome::truncated:
                    return Transcoded::undecodable;
            }
        } else {
            ucnv_toUnicode(m_from.get(), &pivotEnd, pivotLimit, &source, sourceEnd, nullptr, last, &status);
        }
        const bool more = status == U_BUFFER_OVERFLOW_ERROR;
        if (U_FAILURE(status) && !more) return Transcoded::undecodable;
        const UChar* pivot = pivotStart;
        if (m_dropMark && pivotEnd > pivot) {
            if (*pivot == 0xFEFF) ++pivot;
            m_dropMark = false;
        }
        for (;;) {
            const qsizetype at = out.size();
            const qsizetype room = (pivotEnd - pivot) * 4 + 16;
            out.resize(at + room);
            char* target = out.data() + at;
            char* const targetStart = target;
            UErrorCode encoded = U_ZERO_ERROR;
            ucnv_fromUnicode(m_to.get(), &target, targetStart + room, &pivot, pivotEnd, nullptr,
                             last && !more, &encoded);
            out.truncate(at + (target - targetStart));
            if (encoded == U_BUFFER_OVERFLOW_ERROR) continue;
            if (U_FAILURE(encoded)) return Transcoded::unrepresentable;
            break;
        }
        if (!more) return Transcoded::done;
    }
}

// Whether two choices read a file alike.
inline bool sameEncoding(const TextEncoding& a, const TextEncoding& b) {
    return a.kind == b.kind && a.markLength == b.markLength && a.name == b.name &&
           a.brokenFrom == b.brokenFrom && a.replaced == b.replaced && !a.tail == !b.tail &&
           (!a.tail || sameEncoding(*a.tail, *b.tail));
}

}  // namespace textcodec

struct TextTranscoder::State {
    State(const QString& path, UnknownCharset unknown, qint64 maxBytes, const OperationContext* context)
        : file(path, maxBytes, textcodec::PastTheCap::refuse), evidence(unknown), context(context) {}

    textcodec::RegularFile file;
    // Fed the head by the constructor and the rest by the first pass, which reads the whole file.
    textcodec::TextEvidence evidence;
    const OperationContext* context;
    std::optional<TextEncoding> fromHead;
    qsizetype headSize = 0;
    bool wholeFileSeen = false;
    std::optional<TextEncoding> written;  // the encoding of the last writeTo
};

TextTranscoder::TextTranscoder(const QString& path, UnknownCharset unknown, qint64 maxBytes,
                               const OperationContext* context)
    : m_state(std::make_unique<State>(path, unknown, maxBytes, context)) {
    // The first MiB, which holds any mark and declaration; what the rest of the file shows is
    // gathered while it is converted, and where it belies the head, the file is converted again.
    QByteArray head(textcodec::kPiece, Qt::Uninitialized);
    head.truncate(m_state->file.read(head.data(), textcodec::kPiece, context));
    m_state->headSize = head.size();
    m_state->evidence.feed(head);
    const bool more = head.size() == textcodec::kPiece && m_state->file.sizeOnRecord() > head.size();
    m_state->wholeFileSeen = !more;
    m_state->fromHead = m_state->evidence.choose(more ? m_state->file.sizeOnRecord() : -1);
}

TextTranscoder::~TextTranscoder() = default;

bool TextTranscoder::readable() const { return m_state->fromHead.has_value(); }

namespace {

// One pass over the file in `encoding`; with `evidence`, the pieces past the head go to it too,
// to the end of the file even where the conversion stopped.
Transcoded transcodePass(textcodec::RegularFile& file, const TextEncoding& encoding, const char* target,
                         QByteArrayView lead, OutputWriter& output, const OperationContext* context,
                         bool controlsStop, textcodec::TextEvidence* evidence, qsizetype headSize) {
    QFile& out = output.file();
    file.rewind();
    if (out.pos() != 0 && !(out.seek(0) && out.resize(0)))
        throw OperationError::writeFailed(QUrl::fromLocalFile(output.path()), out.errorString());
    output.write(lead);
    textcodec::PieceTranscoder transcoder(encoding, target, controlsStop);
    QByteArray piece(textcodec::kPiece, Qt::Uninitialized);
    QByteArray bytes;
    Transcoded outcome = Transcoded::done;
    for (qint64 read = 0;;) {
        const qsizetype n = file.read(piece.data(), textcodec::kPiece, context);
        const bool last = n < textcodec::kPiece;
        const QByteArrayView bytesRead(piece.constData(), n);
        if (evidence && read >= headSize) evidence->feed(bytesRead);
        read += n;
        if (outcome == Transcoded::done) {
            bytes.resize(0);
            outcome = transcoder.feed(bytesRead, last, bytes);
            output.write(bytes);
            if (outcome != Transcoded::done && !evidence) return outcome;
        }
        if (last) return outcome;
    }
}

}  // namespace

Transcoded TextTranscoder::writeTo(OutputWriter& output, const char* target, QByteArrayView lead) {
    State& s = *m_state;
    if (!s.fromHead) return Transcoded::undecodable;
    // A C1 control past the head belies a charset chosen where there was none, as a byte it does
    // not read does.
    const bool gather = !s.wholeFileSeen;
    const Transcoded first = transcodePass(s.file, *s.fromHead, target, lead, output, s.context,
                                           !s.fromHead->assumed, gather ? &s.evidence : nullptr, s.headSize);
    s.written = s.fromHead;
    if (!gather) return first;
    // The whole file has been seen: where it chooses otherwise than the head did, it is converted
    // again in what it chooses.
    s.wholeFileSeen = true;
    const std::optional<TextEncoding> whole = s.evidence.choose();
    s.fromHead = whole;
    if (!whole) return Transcoded::undecodable;
    if (textcodec::sameEncoding(*whole, *s.written) && first != Transcoded::undecodable) return first;
    s.written = whole;
    return transcodePass(s.file, *whole, target, lead, output, s.context, false, nullptr, 0);
}

QByteArray TextTranscoder::assumedCharset() const {
    return m_state->written && m_state->written->assumed ? m_state->written->name : QByteArray();
}

std::optional<TextEncoding> TextTranscoder::encoding() const { return m_state->written; }

}  // namespace zintu
