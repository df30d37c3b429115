/*
 * Reads files in bounded steps and hands them on whole, in pieces, or as UTF-8 text. RegularFile
 * keeps the offset and the cap; its read fills the buffer unless the file or the cut ends first,
 * so readRegularFile and readPieces loop until a count comes back short. Utf8Pieces keeps its own
 * offset over a file opened elsewhere, and passes what is not plain UTF-8 through a TextDecoder.
 */
#include "textcodec/RegularFile.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "platform/LocalNames.h"

#include "platform/LocalNames.h"

#include <algorithm>

namespace zintu::textcodec {

RegularFile::RegularFile(const QString& path, qint64 maxBytes, PastTheCap past)
    : m_path(path), m_maxBytes(maxBytes), m_past(past), m_file(path) {
    // A negative cap means none. This check only spares reading a file already too large; read
    // still counts the bytes, since the file may grow afterwards.
    if (m_past == PastTheCap::refuse && m_maxBytes >= 0 && sizeOnRecord() > m_maxBytes) throw tooLarge();
}

qsizetype RegularFile::read(char* buffer, qsizetype want, const OperationContext* context) {
    qsizetype got = 0;
    while (got < want) {
        if (context) context->throwIfCancelled();
        qint64 ask = want - got;
        // When refusing, one byte past the cap may be asked for, to tell a file that ends at the
        // cap from one that goes on. With a cap of 10 and 8 bytes read, a want of 4 asks for 3
        // when refusing and 2 when cutting; a third byte puts the offset at 11 and throws.
        if (m_maxBytes >= 0)
            ask = std::min<qint64>(ask, m_maxBytes + (m_past == PastTheCap::refuse ? 1 : 0) - m_offset);
        if (ask <= 0) break;
        const qint64 n = m_file.read(m_offset, buffer + got, ask);
        if (n == 0) break;
        got += n;
        m_offset += n;
        if (m_maxBytes >= 0 && m_offset > m_maxBytes) throw tooLarge();
    }
    // The end of the file, or of the cut: what was read is one version of the file, or refused.
    if (got < want) m_file.throwIfChanged();
    return got;
}

void RegularFile::rewind() { m_offset = 0; }

OperationError RegularFile::tooLarge() const {
    return OperationError::unsupportedInput(fileNameOf(m_path) + QStringLiteral(" is too large."));
}

QByteArray readRegularFile(const QString& path, qint64 maxBytes, PastTheCap past,
                           const OperationContext* context,
                           const std::function<void(QByteArrayView)>& onPiece) {
    RegularFile file(path, maxBytes, past);
    const qint64 expected = file.sizeOnRecord();
    // Read straight into the result, one byte more than the size on record so that the end is
    // seen without growing it: a file that keeps its size costs one allocation and one copy.
    QByteArray bytes(qsizetype(std::min<qint64>(expected, maxBytes >= 0 ? maxBytes : expected)) + 1,
                     Qt::Uninitialized);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) bytes.resize(bytes.size() + kPiece);  // the file grew
        const qsizetype want = std::min<qsizetype>(kPiece, bytes.size() - filled);
        const qsizetype n = file.read(bytes.data() + filled, want, context);
        if (onPiece && n > 0) onPiece(QByteArrayView(bytes.constData() + filled, n));
        filled += n;
        if (n < want) break;
    }
    bytes.truncate(filled);
    return bytes;
}

void readPieces(const QString& path, const OperationContext* context,
                const std::function<void(QByteArrayView)>& each) {
    RegularFile file(path, -1, PastTheCap::refuse);
    QByteArray buffer(kPiece, Qt::Uninitialized);
    for (;;) {
        const qsizetype n = file.read(buffer.data(), kPiece, context);
        // A file of exactly kPiece bytes takes a second read that gives 0 bytes: `each` is not
        // called for it, but that short read is where a changed file is refused.
        if (n > 0) each(QByteArrayView(buffer.constData(), n));
        if (n < kPiece) break;
    }
}

Utf8Pieces::Utf8Pieces(const OpenedFile& file, const TextEncoding& encoding, const OperationContext* context)
    : m_file(file), m_encoding(encoding), m_context(context), m_bytes(kPiece, Qt::Uninitialized) {
    if (!plain()) m_decoder = std::make_unique<TextDecoder>(encoding);
}

Utf8Pieces::~Utf8Pieces() = default;

bool Utf8Pieces::plain() const {
    return m_encoding.kind == TextEncoding::Kind::utf8 && m_encoding.markLength == 0;
}

std::string_view Utf8Pieces::next() {
    while (!m_ended) {
        if (m_context) m_context->throwIfCancelled();
        const qint64 n = m_file.read(m_offset, m_bytes.data(), m_bytes.size());
        m_offset += n;
        m_ended = n == 0;
        if (plain()) return std::string_view(m_bytes.constData(), size_t(n));
        QString text =
            m_ended ? m_decoder->finish() : m_decoder->decode(QByteArrayView(m_bytes.constData(), n));
        // A pair of surrogates is one character of UTF-8: its first half waits for the second.
        text.prepend(m_highSurrogate);
        m_highSurrogate = QString();
        if (!m_ended && !text.isEmpty() && text.back().isHighSurrogate()) {
            m_highSurrogate = text.back();
            text.chop(1);
        }
        m_piece = text.toStdString();
        // An empty view means the end to the caller, so a piece that decodes to nothing, such as
        // part of a split character, makes the loop read on.
        if (!m_piece.empty()) return m_piece;
    }
    return {};
}

}  // namespace zintu::textcodec
