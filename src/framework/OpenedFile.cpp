#include "framework/OpenedFile.h"

#include "platform/LocalNames.h"

#include <QFile>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintu {

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

}  // namespace

OpenedFile::OpenedFile(const QString& path) : m_path(path) {
    // Without waiting on a pipe or a device: either is refused once it is open.
    m_fd = ::open(nativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) throw OperationError::readFailed(QUrl::fromLocalFile(path), systemReason(errno));
    struct stat st {};
    const bool statted = ::fstat(m_fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        const QString reason = statted ? QStringLiteral("Not a regular file.") : systemReason(errno);
        ::close(m_fd);
        m_fd = -1;
        throw OperationError::readFailed(QUrl::fromLocalFile(path), reason);
    }
    m_size = st.st_size;
}

OpenedFile::~OpenedFile() {
    if (m_fd >= 0) ::close(m_fd);
}

QString OpenedFile::openablePath() const { return QStringLiteral("/proc/self/fd/") + QString::number(m_fd); }

qint64 OpenedFile::read(qint64 offset, char* bytes, qint64 size) const {
    for (;;) {
        const ssize_t n = ::pread(m_fd, bytes, size_t(size), off_t(offset));
        if (n >= 0) return qint64(n);
        if (errno != EINTR)
            throw OperationError::readFailed(QUrl::fromLocalFile(m_path), systemReason(errno));
    }
}

OperationError OpenedFile::named(const OperationError& error) const {
    if (error.kind() == OperationError::Kind::readFailed &&
        error.url() == QUrl::fromLocalFile(openablePath()))
        return OperationError::readFailed(QUrl::fromLocalFile(m_path), error.underlying());
    return error;
}

}  // namespace zintu
