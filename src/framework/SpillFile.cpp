/*
 * Holds working data in a disk file without a name, so its space is given back once the last
 * descriptor closes, even if the process dies. Bytes go in and out at explicit offsets, either the
 * full length or an exception, and errors are raised against the output's path.
 */
#include "framework/SpillFile.h"

#include "framework/OperationError.h"
#include "platform/TempFolders.h"

#include <QFile>
#include <QUrl>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zintu {

namespace {

int openUnnamed(const QString& folder) {
    return ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
}

}  // namespace

SpillFile::SpillFile(const QString& folder, const QString& outputPath) : m_outputPath(outputPath) {
    m_fd = openUnnamed(folder);
    if (m_fd >= 0) return;
    // Saved at once, since later calls may overwrite errno.
    int error = errno;
    QString reason;
    try {
        const QString own = temporaryRoot();
        m_fd = openUnnamed(own);
        if (m_fd >= 0) return;
        error = errno;
        // A file system without unnamed files: a name for the moment it takes to open it, in a
        // folder nobody else may enter.
        const QByteArray named =
            QFile::encodeName(createTemporaryFile(QStringLiteral("zintu-spill-"), QString(), own));
        m_fd = ::open(named.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        // Taken before unlink() can change errno. The name goes whether or not the open worked; an
        // open descriptor keeps the data without it.
        error = errno;
        ::unlink(named.constData());
        if (m_fd >= 0) return;
    } catch (const std::exception& e) {
        reason = QString::fromLocal8Bit(e.what());
    }
    if (reason.isEmpty()) reason = QString::fromLocal8Bit(std::strerror(error));
    throw OperationError::writeFailed(QUrl::fromLocalFile(outputPath),
                                      QStringLiteral("no room for working data: ") + reason);
}

SpillFile::~SpillFile() {
    if (m_fd >= 0) ::close(m_fd);
}

void SpillFile::write(qint64 offset, const void* bytes, size_t length) {
    const char* from = static_cast<const char*>(bytes);
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::pwrite(m_fd, from + done, length - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // A write that takes nothing will never take the rest: the disk is full.
        if (n <= 0)
            throw OperationError::writeFailed(QUrl::fromLocalFile(m_outputPath), n < 0 ? errno : ENOSPC);
        // A call may take only part: after 6 of 10 bytes, the next writes 4, starting 6 further on
        // in both buffer and file.
        done += size_t(n);
    }
    // Reached only once all bytes are written, so a failed append leaves the end where it was.
    // Rewriting 20 bytes at 40 in a file of 100 keeps max(100, 60) = 100.
    m_size = std::max(m_size, offset + qint64(length));
}

qint64 SpillFile::append(const void* bytes, size_t length) {
    const qint64 at = m_size;
    write(at, bytes, length);
    return at;
}

void SpillFile::read(qint64 offset, void* bytes, size_t length) const {
    char* to = static_cast<char*>(bytes);
    for (size_t done = 0; done < length;) {
        const ssize_t n = ::pread(m_fd, to + done, length - done, off_t(offset) + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        // Zero means the end of the file, which sets no errno, so reading past it throws with EIO.
        if (n <= 0)
            throw OperationError::readFailed(QUrl::fromLocalFile(m_outputPath),
                                             QStringLiteral("working data could not be read back: ") +
                                                 QString::fromLocal8Bit(std::strerror(n < 0 ? errno : EIO)));
        done += size_t(n);
    }
}

// Good only while this object keeps the descriptor open, and only within this process, since
// `self` is whichever process opens the path.
QString SpillFile::openablePath() const { return QStringLiteral("/proc/self/fd/") + QString::number(m_fd); }

}  // namespace zintu
