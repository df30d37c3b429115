#include "framework/OutputWriter.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zintu {

struct OutputWriter::State {
    Kind kind = Kind::File;
    QString path;
    QString temporary;
    bool exact = false;
    bool committed = false;
    QString folder, stem, suffix, extension;  // to move on when another process takes the name
    QFile file;
};

namespace {

QByteArray encoded(const QString& path) { return QFile::encodeName(path); }

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

[[noreturn]] void failWrite(const QString& path, const QString& detail) {
    throw OperationError::writeFailed(QUrl::fromLocalFile(path), detail);
}

QString randomToken() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString token;
    for (int i = 0; i < 12; ++i) token += QLatin1Char(kAlphabet[QRandomGenerator::global()->bounded(36)]);
    return token;
}

// Creates the hidden temporary beside `finalPath`. Mode 0666/0777 less the umask, like any new file.
// It keeps the final extension because encoders and muxers pick their format by it.
QString createTemporary(const QString& finalPath, OutputWriter::Kind kind) {
    const QFileInfo info(finalPath);
    const QString folder = info.absolutePath();
    const QString extension = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = folder + QStringLiteral("/.zintu-") + randomToken() + extension;
        if (kind == OutputWriter::Kind::File) {
            const int fd =
                ::open(encoded(candidate).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                ::close(fd);
                return candidate;
            }
        } else if (::mkdir(encoded(candidate).constData(), 0777) == 0) {
            return candidate;
        }
        if (errno != EEXIST) failWrite(finalPath, errnoText(errno));
    }
    failWrite(finalPath, QStringLiteral("no free temporary name"));
}

// 0 on success, else errno. Never replaces an existing item.
int moveNoReplace(const QString& from, const QString& to, OutputWriter::Kind kind) {
    if (::renameat2(AT_FDCWD, encoded(from).constData(), AT_FDCWD, encoded(to).constData(),
                    RENAME_NOREPLACE) == 0) {
        return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (kind == OutputWriter::Kind::File) {
        // link() refuses an existing name just like RENAME_NOREPLACE.
        if (::link(encoded(from).constData(), encoded(to).constData()) != 0) return errno;
        ::unlink(encoded(from).constData());
        return 0;
    }
    // Folders cannot be hard-linked; on such file systems a rename over an empty folder is the
    // narrowest remaining window.
    struct stat st;
    if (::lstat(encoded(to).constData(), &st) == 0) return EEXIST;
    return ::rename(encoded(from).constData(), encoded(to).constData()) == 0 ? 0 : errno;
}

void removeTemporary(const QString& path, OutputWriter::Kind kind) {
    if (path.isEmpty()) return;
    if (kind == OutputWriter::Kind::File) {
        ::unlink(encoded(path).constData());
    } else {
        QDir(path).removeRecursively();
    }
}

}  // namespace

OutputWriter::OutputWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {
    m_state->temporary = createTemporary(m_state->path, m_state->kind);
}

OutputWriter::OutputWriter(const QString& folder, const QString& stem, const QString& suffix,
                           const QString& extension, Kind kind)
    : OutputWriter([&] {
          auto state = std::make_unique<State>();
          state->kind = kind;
          state->folder = folder;
          state->stem = stem;
          state->suffix = suffix;
          state->extension = extension;
          state->path = OutputNaming::reserve(folder, stem, suffix, extension);
          return state;
      }()) {}

OutputWriter OutputWriter::exactPath(const QString& path, Kind kind) {
    auto state = std::make_unique<State>();
    state->kind = kind;
    state->path = path;
    state->exact = true;
    return OutputWriter(std::move(state));
}

OutputWriter::OutputWriter(OutputWriter&&) noexcept = default;

OutputWriter::~OutputWriter() {
    if (!m_state || m_state->committed) return;
    m_state->file.close();
    removeTemporary(m_state->temporary, m_state->kind);
}

QString OutputWriter::path() const { return m_state->path; }

QString OutputWriter::temporaryPath() const { return m_state->temporary; }

QFile& OutputWriter::file() {
    if (!m_state->file.isOpen()) {
        m_state->file.setFileName(m_state->temporary);
        if (!m_state->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            failWrite(m_state->path, m_state->file.errorString());
        }
    }
    return m_state->file;
}

QString OutputWriter::commit() {
    State& s = *m_state;
    if (s.committed) return s.path;
    if (s.file.isOpen()) {
        const bool flushed = s.file.flush();
        const QString error = s.file.errorString();
        s.file.close();
        if (!flushed || s.file.error() != QFileDevice::NoError) failWrite(s.path, error);
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int error = moveNoReplace(s.temporary, s.path, s.kind);
        if (error == 0) {
            s.committed = true;
            return s.path;
        }
        if (error != EEXIST && error != ENOTEMPTY) failWrite(s.path, errnoText(error));
        // Another process took the name after we reserved it.
        if (s.exact) failWrite(s.path, errnoText(error));
        s.path = OutputNaming::reserve(s.folder, s.stem, s.suffix, s.extension);
    }
    failWrite(s.path, QStringLiteral("no free output name"));
}

namespace {

void copyAttributes(int fd, const struct stat& st) {
    ::fchmod(fd, st.st_mode & 07777);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(fd, times);
}

// Large enough for the kernel to copy efficiently, small enough that Ctrl+C or Cancel is felt.
constexpr size_t kCopyChunk = 64u << 20;

void copyFile(const QString& from, const QString& to, const QString& outputName,
              const OperationContext* context = nullptr) {
    const int in = ::open(encoded(from).constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) throw OperationError::readFailed(QUrl::fromLocalFile(from), errnoText(errno));
    struct stat st;
    if (::fstat(in, &st) != 0) {
        const int error = errno;
        ::close(in);
        throw OperationError::readFailed(QUrl::fromLocalFile(from), errnoText(error));
    }
    const int out = ::open(encoded(to).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (out < 0) {
        const int error = errno;
        ::close(in);
        failWrite(outputName, errnoText(error));
    }
    const auto closeBoth = [&] {
        ::close(in);
        ::close(out);
    };
    if (context) context->progress().setTotalUnitCount(std::max<qint64>(1, st.st_size));
    qint64 copied = 0;
    // copy_file_range lets the kernel share extents where the file system can (reflinks).
    bool useCopyRange = true;
    char buffer[1 << 16];
    for (;;) {
        if (context && context->isCancelled()) {
            closeBoth();
            throw CancellationError();
        }
        ssize_t n;
        if (useCopyRange) {
            n = ::copy_file_range(in, nullptr, out, nullptr, kCopyChunk, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                useCopyRange = false;
                continue;
            }
            if (n < 0) {
                const int error = errno;
                closeBoth();
                failWrite(outputName, errnoText(error));
            }
        } else {
            n = ::read(in, buffer, sizeof buffer);
            if (n < 0) {
                if (errno == EINTR) continue;
                const int error = errno;
                closeBoth();
                throw OperationError::readFailed(QUrl::fromLocalFile(from), errnoText(error));
            }
            for (ssize_t written = 0; written < n;) {
                const ssize_t w = ::write(out, buffer + written, n - written);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    const int error = errno;
                    closeBoth();
                    failWrite(outputName, errnoText(error));
                }
                written += w;
            }
        }
        if (n == 0) break;
        copied += n;
        if (context) context->progress().setCompletedUnitCount(copied);
    }
    copyAttributes(out, st);
    const bool closed = ::close(out) == 0;
    const int error = errno;
    ::close(in);
    if (!closed) failWrite(outputName, errnoText(error));
}

void copyTree(const QString& from, const QString& to, const QString& outputName,
              const OperationContext* context) {
    DIR* dir = ::opendir(encoded(from).constData());
    if (!dir) throw OperationError::readFailed(QUrl::fromLocalFile(from), errnoText(errno));
    std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name == "." || name == "..") continue;
        if (context) context->throwIfCancelled();
        const QString source = from + u'/' + QFile::decodeName(name);
        const QString target = to + u'/' + QFile::decodeName(name);
        struct stat st;
        if (::lstat(encoded(source).constData(), &st) != 0) {
            throw OperationError::readFailed(QUrl::fromLocalFile(source), errnoText(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(encoded(target).constData(), 0700) != 0) failWrite(outputName, errnoText(errno));
            copyTree(source, target, outputName, context);
            ::chmod(encoded(target).constData(), st.st_mode & 07777);
        } else if (S_ISREG(st.st_mode)) {
            copyFile(source, target, outputName);
        } else if (S_ISLNK(st.st_mode)) {
            // Links are copied as links, as a file manager does, never followed out of the tree.
            QByteArray link(st.st_size > 0 ? st.st_size + 1 : PATH_MAX, '\0');
            const ssize_t n = ::readlink(encoded(source).constData(), link.data(), link.size());
            if (n < 0) throw OperationError::readFailed(QUrl::fromLocalFile(source), errnoText(errno));
            link.truncate(n);
            if (::symlink(link.constData(), encoded(target).constData()) != 0)
                failWrite(outputName, errnoText(errno));
        }
        // Sockets, FIFOs and devices are not content; they are left out.
    }
}

}  // namespace

void copyItem(const QString& source, OutputWriter& writer, const OperationContext* context) {
    struct stat st;
    if (::stat(encoded(source).constData(), &st) != 0) {
        throw OperationError::readFailed(QUrl::fromLocalFile(source), errnoText(errno));
    }
    if (S_ISDIR(st.st_mode)) {
        copyTree(source, writer.temporaryPath(), writer.path(), context);
        ::chmod(encoded(writer.temporaryPath()).constData(), st.st_mode & 07777);
    } else {
        copyFile(source, writer.temporaryPath(), writer.path(), context);
    }
}

}  // namespace zintu
