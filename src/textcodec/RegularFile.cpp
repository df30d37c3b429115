#include "textcodec/RegularFile.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "platform/LocalNames.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zintu::textcodec {

RegularFile::RegularFile(const QString& path, qint64 maxBytes, PastTheCap past)
    : m_path(path), m_maxBytes(maxBytes), m_past(past), m_file(path) {
    // Opened without waiting on a pipe; reads of the regular file it is wait as any read does.
    ::fcntl(m_file.fd(), F_SETFL, ::fcntl(m_file.fd(), F_GETFL) & ~O_NONBLOCK);
    if (m_past == PastTheCap::refuse && m_maxBytes >= 0 && sizeOnRecord() > m_maxBytes) throw tooLarge();
}

qsizetype RegularFile::read(char* buffer, qsizetype want, const OperationContext* context) {
    qsizetype got = 0;
    while (got < want) {
        if (context) context->throwIfCancelled();
        qint64 ask = want - got;
        if (m_maxBytes >= 0)
            ask = std::min<qint64>(ask, m_maxBytes + (m_past == PastTheCap::refuse ? 1 : 0) - m_offset);
        if (ask <= 0) break;
        const ssize_t n = ::read(m_file.fd(), buffer + got, size_t(ask));
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OperationError::readFailed(url(), QString::fromLocal8Bit(std::strerror(errno)));
        }
        if (n == 0) break;
        got += n;
        m_offset += n;
        if (m_maxBytes >= 0 && m_offset > m_maxBytes) throw tooLarge();
    }
    return got;
}

void RegularFile::rewind() {
    if (::lseek(m_file.fd(), 0, SEEK_SET) != 0)
        throw OperationError::readFailed(url(), QString::fromLocal8Bit(std::strerror(errno)));
    m_offset = 0;
}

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
        if (n > 0) each(QByteArrayView(buffer.constData(), n));
        if (n < kPiece) break;
    }
}

}  // namespace zintu::textcodec
