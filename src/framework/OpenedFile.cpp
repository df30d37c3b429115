/*
 * Holds one file open by its descriptor and reads it by offset, so that each pass sees the same
 * file whatever happens to its name. The constructor records size, times and link count, and a
 * read that comes up short compares them with the file's present state. Errors from readers that
 * were given the descriptor's path are turned back to the name the caller knows.
 */
#include "framework/OpenedFile.h"

#include "platform/LocalNames.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zintu {

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Nanoseconds count too: two saves within the same second would otherwise look alike.
bool operator==(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

std::atomic<bool> hooked{false};
std::mutex hookLock;
std::function<void(const QString&)>& readingHook() {
    static std::function<void(const QString&)> hook;
    return hook;
}

}  // namespace

OperationError changedWhileRead(const QString& path) {
    return OperationError::unsupportedInput(fileNameOf(path) + QStringLiteral(" changed while it was read."));
}

OpenedFile::OpenedFile(const QString& path) : m_path(path) {
    // Without waiting on a pipe or a device: either is refused once it is open.
    m_fd = ::open(nativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (m_fd < 0) throw OperationError::readFailed(QUrl::fromLocalFile(path), systemReason(errno));
    struct stat st {};
    const bool statted = ::fstat(m_fd, &st) == 0;
    if (!statted || !S_ISREG(st.st_mode)) {
        // The reason is worked out before close, which may overwrite errno. The descriptor is
        // closed by hand because the destructor does not run for an object whose constructor
        // throws.
        const QString reason = statted ? QStringLiteral("Not a regular file.") : systemReason(errno);
        ::close(m_fd);
        m_fd = -1;
        throw OperationError::readFailed(QUrl::fromLocalFile(path), reason);
    }
    m_size = st.st_size;
    m_modified = st.st_mtim;
    m_changed = st.st_ctim;
    m_links = st.st_nlink;
}

OpenedFile::~OpenedFile() {
    if (m_fd >= 0) ::close(m_fd);
}

QString OpenedFile::openablePath() const { return QStringLiteral("/proc/self/fd/") + QString::number(m_fd); }

qint64 OpenedFile::read(qint64 offset, char* bytes, qint64 size) const {
    if (offset == 0 && hooked.load(std::memory_order_acquire)) {
        std::function<void(const QString&)> hook;
        {
            const std::lock_guard<std::mutex> locked(hookLock);
            // Copied under the lock and called outside it, so that a hook may itself call
            // onReadingFromStart without a deadlock.
            hook = readingHook();
        }
        if (hook) hook(m_path);
    }
    for (;;) {
        const ssize_t n = ::pread(m_fd, bytes, size_t(size), off_t(offset));
        if (n >= 0) {
            // A short read counts as the end. With 64-byte reads, a 100-byte file is checked on
            // the second, which returns 36; a 128-byte file only on the third, which returns 0. A
            // reader that stops sooner has to call throwIfChanged itself.
            if (n < size) throwIfChanged();
            return qint64(n);
        }
        if (errno != EINTR)
            throw OperationError::readFailed(QUrl::fromLocalFile(m_path), systemReason(errno));
    }
}

void OpenedFile::throwIfChanged() const {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0)
        throw OperationError::readFailed(QUrl::fromLocalFile(m_path), systemReason(errno));
    const bool sameBytes = st.st_size == m_size && st.st_mtim == m_modified;
    // Writing sets both times; a copy that puts the old time of modification back leaves the time
    // of change to tell, unless the links changed with it, which leaves the bytes alone.
    if (!sameBytes || (!(st.st_ctim == m_changed) && st.st_nlink == m_links)) throw changedWhileRead(m_path);
}

OperationError OpenedFile::named(const OperationError& error) const {
    if (error.kind() == OperationError::Kind::readFailed &&
        error.url() == QUrl::fromLocalFile(openablePath()))
        return OperationError::readFailed(QUrl::fromLocalFile(m_path), error.underlying());
    // Covers a reader that opened openablePath() as an OpenedFile of its own and found the change
    // there.
    if (error == changedWhileRead(openablePath())) return changedWhileRead(m_path);
    return error;
}

namespace testing {
void onReadingFromStart(std::function<void(const QString&)> hook) {
    const std::lock_guard<std::mutex> locked(hookLock);
    // The flag spares ordinary reads the lock. It is set before the hook but under the same lock,
    // so a reader that sees it waits and then copies the new hook.
    hooked.store(bool(hook), std::memory_order_release);
    readingHook() = std::move(hook);
}
}  // namespace testing

}  // namespace zintu
