#include "framework/OutputWriter.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputScope.h"
#include "framework/StaleTemporaries.h"
#include "platform/LocalNames.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QUrl>

#include <atomic>
#include <limits>
#include <set>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace zintu {

namespace {

// The cap a test puts on every writer's budget; below zero, none.
std::atomic<qint64> budgetCap{-1};

}  // namespace

qint64 OutputBudget::allowance() {
    bool ok = false;
    const qint64 lowered = qEnvironmentVariable("ZINTU_EXPANSION_ALLOWANCE").toLongLong(&ok);
    return ok && lowered >= 0 && lowered < kAllowance ? lowered : kAllowance;
}

qint64 OutputBudget::expansionOf(qint64 inputBytes) {
    const qint64 extra = allowance();
    const qint64 size = std::max<qint64>(inputBytes, 0);
    return size > (std::numeric_limits<qint64>::max() - extra) / kRatio ? std::numeric_limits<qint64>::max()
                                                                        : size * kRatio + extra;
}

OutputBudget OutputBudget::forInput(const QString& fileName, qint64 inputBytes) {
    return {expansionOf(inputBytes), refusalFor(fileName)};
}

OperationError OutputBudget::refusalFor(const QString& fileName) {
    return OperationError::unsupportedInput(fileName +
                                            QStringLiteral(" expands too much to convert safely."));
}

void testing::capOutputBudgets(std::optional<qint64> bytes) {
    budgetCap = bytes ? std::max<qint64>(*bytes, 0) : -1;
}

struct OutputWriter::State {
    Kind kind = Kind::File;
    QString path;
    QString temporary;
    // The destination folder held open, with the temporary's name in it: if the person renames or
    // removes the folder mid-run, the temporary is still found and removed through it.
    int folderFd = -1;
    QByteArray temporaryName;
    // Held with a shared lock while the temporary exists, so that the start-up sweep of stale
    // temporaries never takes one that a long run still writes.
    int lockFd = -1;
    bool exact = false;
    bool replaces = false;  // the person agreed to replace what is there
    bool composed = false;  // `suffix` is reserveComposed's tail
    bool committed = false;
    // Whether anything but write() reached the temporary: its path or a descriptor of it handed
    // out, which a library may have used to recreate the file or change its mode.
    mutable bool handedOut = false;
    // What write() was given and has not passed to the temporary yet: written straight through
    // the descriptor, rather than through a QFile, whose opening costs two calls of the system's
    // and a buffer of its own, more than a small output's whole writing.
    mutable QByteArray pending;
    QString folder, stem, suffix, extension;  // to move on when another process takes the name
    mode_t allowedModes = 0777;
    std::shared_ptr<OutputJournal> journal;
    QFile file;
    std::optional<OutputBudget> budget;
    qint64 counted = 0;  // bytes written through the writer, against the budget

    ~State() {
        if (lockFd >= 0) ::close(lockFd);
        if (folderFd >= 0) ::close(folderFd);
    }
};

namespace {

// The bytes of a path, for the system's calls: a name kept with stand-ins reaches its own bytes.
QByteArray encoded(const QString& path) { return nativeFromPath(path); }

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// What write() gathers before it passes it on: small writes go out together, as a buffered file's.
constexpr qsizetype kPendingBytes = 64 * 1024;

// All of `bytes` to the temporary through the writer's own descriptor, or writeFailed naming the
// output with the system's reason: a file system that takes part of a write (a full disk) says
// why when it is asked for the rest.
void writeThroughDescriptor(const OutputWriter::State& s, QByteArrayView bytes);

// Passes what write() gathered on to the temporary, before anything else reaches it.
void writePending(const OutputWriter::State& s) {
    if (s.pending.isEmpty()) return;
    const QByteArray bytes = std::exchange(s.pending, QByteArray());
    writeThroughDescriptor(s, bytes);
}

[[noreturn]] void failWrite(const QString& path, const QString& detail) {
    throw OperationError::writeFailed(QUrl::fromLocalFile(path), detail);
}

// QFile's buffer gives up on a flush the file system took only part of, without saying why; asked
// for the rest, the file system says (a full disk).
QString whyNotWritten(QIODevice& device) {
    if (auto* file = qobject_cast<QFileDevice*>(&device)) file->flush();
    return device.errorString();
}

// Flushes and closes a file written through writeAll(), or throws writeFailed naming it: buffered
// bytes meet a full disk only here.
void closeChecked(QFile& file) {
    if (!file.flush()) failWrite(file.fileName(), whyNotWritten(file));
    file.close();
    if (file.error() != QFileDevice::NoError) failWrite(file.fileName(), file.errorString());
}

QString randomToken() {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    // Twelve letters of 36 from one draw (36^12 < 2^63): the shared generator is locked for each
    // draw, and writers on every thread of a batch ask for one.
    quint64 draw = QRandomGenerator::global()->generate64() >> 1;
    QString token(12, Qt::Uninitialized);
    for (QChar& c : token) {
        c = QLatin1Char(kAlphabet[draw % 36]);
        draw /= 36;
    }
    return token;
}

// The temporaries alive in this process, for a process that must end while runs still write.
QMutex liveLock;
std::set<OutputWriter::State*>& liveTemporaries() {
    static std::set<OutputWriter::State*> live;
    return live;
}

// Removes the temporary through the folder it was made in, wherever that folder is now.
void removeTemporary(const OutputWriter::State& s) {
    if (s.folderFd < 0 || s.temporaryName.isEmpty()) return;
    if (s.kind == OutputWriter::Kind::File) {
        ::unlinkat(s.folderFd, s.temporaryName.constData(), 0);
    } else {
        removeTree(QStringLiteral("/proc/self/fd/%1/").arg(s.folderFd) + nameFromNative(s.temporaryName));
    }
}

// Creates the hidden temporary beside `s.path`, no wider than the run's inputs allow and less the
// umask, like any new file. It keeps the final extension because encoders and muxers pick their
// format by it. Its path is one Qt's file classes open, for the libraries that write it by name,
// also where the output's folder or extension is not UTF-8.
void createTemporary(OutputWriter::State& s) {
    const QFileInfo info(s.path);
    const QString folder = openablePath(info.absolutePath());
    const QString extension =
        info.suffix().isEmpty() || holdsStandIns(info.suffix()) ? QString() : u'.' + info.suffix();
    s.folderFd = ::open(encoded(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (s.folderFd < 0) failWrite(s.path, errnoText(errno));
    const bool isFile = s.kind == OutputWriter::Kind::File;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = QStringLiteral(".zintu-") + randomToken() + extension;
        const QByteArray native = encoded(name);
        int fd = -1;
        if (isFile) {
            fd = ::openat(s.folderFd, native.constData(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC,
                          0666 & s.allowedModes);
        } else if (::mkdirat(s.folderFd, native.constData(), 0777 & s.allowedModes) == 0) {
            fd = ::openat(s.folderFd, native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                const int error = errno;
                ::unlinkat(s.folderFd, native.constData(), AT_REMOVEDIR);
                failWrite(s.path, errnoText(error));
            }
        }
        if (fd >= 0) {
            ::flock(fd, LOCK_SH | LOCK_NB);
            s.lockFd = fd;
            s.temporaryName = native;
            s.temporary = folder + u'/' + name;
            recordOutputFolder(folder);
            QMutexLocker lock(&liveLock);
            liveTemporaries().insert(&s);
            return;
        }
        if (errno != EEXIST) failWrite(s.path, errnoText(errno));
    }
    failWrite(s.path, QStringLiteral("no free temporary name"));
}

// 0 on success, else errno. Never replaces an existing item. The output goes into the folder
// its temporary is in, even if that folder was renamed meanwhile.
int moveNoReplace(const OutputWriter::State& s, const QString& to) {
    const QByteArray target = encoded(fileNameOf(to));
    const char* from = s.temporaryName.constData();
    if (::renameat2(s.folderFd, from, s.folderFd, target.constData(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return errno;
    if (s.kind == OutputWriter::Kind::File) {
        // link() refuses an existing name just like RENAME_NOREPLACE.
        if (::linkat(s.folderFd, from, s.folderFd, target.constData(), 0) != 0) return errno;
        ::unlinkat(s.folderFd, from, 0);
        return 0;
    }
    // Folders cannot be hard-linked; on such file systems a rename over an empty folder is the
    // narrowest remaining window.
    struct stat st;
    if (::fstatat(s.folderFd, target.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return ::renameat(s.folderFd, from, s.folderFd, target.constData()) == 0 ? 0 : errno;
}

}  // namespace

OutputWriter::OutputWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {
    if (const qint64 cap = budgetCap; m_state->budget && cap >= 0)
        m_state->budget->bytes = std::min(m_state->budget->bytes, cap);
    const OutputPolicy& policy = OutputScope::current();
    m_state->allowedModes = policy.allowedModes(m_state->kind == Kind::Directory);
    m_state->journal = policy.journal;
    createTemporary(*m_state);
}

namespace {

// A writer's plan for a name it keeps choosing until one is free.
std::unique_ptr<OutputWriter::State> namedState(OutputWriter::Kind kind, const QString& folder,
                                                const QString& stem, const QString& suffix,
                                                const QString& extension, bool composed,
                                                std::optional<OutputBudget> budget) {
    auto state = std::make_unique<OutputWriter::State>();
    state->kind = kind;
    state->budget = std::move(budget);
    state->folder = folder;
    state->stem = stem;
    state->suffix = suffix;
    state->extension = extension;
    state->composed = composed;
    // In a batch, files whose names would collide take them in input order.
    const NamingTurn& turn = OutputScope::current().namingTurn;
    turn.await();
    state->path = composed ? OutputNaming::reserveComposed(folder, stem, suffix, extension)
                           : OutputNaming::reserve(folder, stem, suffix, extension);
    turn.pass();
    return state;
}

}  // namespace

OutputWriter::OutputWriter(const QString& folder, const QString& stem, const QString& suffix,
                           const QString& extension, Kind kind, std::optional<OutputBudget> budget)
    : OutputWriter(namedState(kind, folder, stem, suffix, extension, false, std::move(budget))) {}

OutputWriter OutputWriter::composed(const QString& folder, const QString& stem, const QString& tail,
                                    const QString& extension, Kind kind, std::optional<OutputBudget> budget) {
    return OutputWriter(namedState(kind, folder, stem, tail, extension, true, std::move(budget)));
}

OutputWriter OutputWriter::exactPath(const QString& path, Kind kind) {
    auto state = std::make_unique<State>();
    state->kind = kind;
    state->path = path;
    state->exact = true;
    return OutputWriter(std::move(state));
}

OutputWriter OutputWriter::replacing(const QString& path) {
    auto state = std::make_unique<State>();
    state->path = path;
    state->exact = true;
    state->replaces = true;
    return OutputWriter(std::move(state));
}

OutputWriter::OutputWriter(OutputWriter&&) noexcept = default;

OutputWriter::~OutputWriter() {
    if (!m_state) return;
    {
        QMutexLocker lock(&liveLock);
        liveTemporaries().erase(m_state.get());
    }
    if (m_state->committed) return;
    m_state->file.close();
    removeTemporary(*m_state);
}

void OutputWriter::removeAllTemporaries() {
    QMutexLocker lock(&liveLock);
    for (State* state : liveTemporaries()) {
        if (!state->committed) removeTemporary(*state);
    }
}

QString OutputWriter::path() const { return m_state->path; }

QString OutputWriter::temporaryPath() const {
    m_state->handedOut = true;
    // Whatever writes it by name next finds what write() was given there already.
    writePending(*m_state);
    return m_state->temporary;
}

namespace {

// Bytes written past the writer would escape its budget.
void refuseIfBudgeted(const OutputWriter::State& state) {
    if (state.budget)
        throw OperationError::engineFailed(
            QStringLiteral("output"), QStringLiteral("a writer with a budget is written through write()"));
}

}  // namespace

QFile& OutputWriter::file() {
    refuseIfBudgeted(*m_state);
    m_state->handedOut = true;
    return openFile();
}

QFile& OutputWriter::openFile() {
    if (!m_state->file.isOpen()) {
        writePending(*m_state);
        // The descriptor the temporary was created with, not its name opened again: whatever
        // stands at that name by now (a link put there by someone who can write to the folder)
        // is never followed, let alone truncated. The descriptor stays the writer's, for the lock.
        if (m_state->kind == Kind::Directory) failWrite(m_state->path, errnoText(EISDIR));
        if (!m_state->file.open(m_state->lockFd, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            failWrite(m_state->path, m_state->file.errorString());
        }
    }
    return m_state->file;
}

int OutputWriter::duplicateDescriptor() {
    refuseIfBudgeted(*m_state);
    m_state->handedOut = true;
    if (m_state->kind == Kind::Directory) failWrite(m_state->path, errnoText(EISDIR));
    writePending(*m_state);
    const int copy = ::fcntl(m_state->lockFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) failWrite(m_state->path, errnoText(errno));
    return copy;
}

void OutputWriter::count(qint64 bytes) {
    State& s = *m_state;
    if (!s.budget) return;
    if (bytes > s.budget->bytes - s.counted) throw s.budget->refusal;
    s.counted += bytes;
}

void OutputWriter::write(QByteArrayView bytes) {
    count(bytes.size());
    State& s = *m_state;
    // Once the caller writes through file() too, everything goes that way, in the order given.
    if (s.file.isOpen()) {
        writeAll(s.file, bytes, s.path);
        return;
    }
    if (s.kind == Kind::Directory) failWrite(s.path, errnoText(EISDIR));
    if (s.pending.size() + bytes.size() <= kPendingBytes) {
        if (s.pending.isEmpty()) s.pending.reserve(std::min<qsizetype>(kPendingBytes, bytes.size() * 4));
        s.pending.append(bytes);
        return;
    }
    writePending(s);
    if (bytes.size() < kPendingBytes)
        s.pending.append(bytes);
    else
        writeThroughDescriptor(s, bytes);
}

void OutputWriter::replaceContent(QByteArrayView bytes) {
    QFile& file = openFile();
    if (!file.flush() || !file.resize(0) || !file.seek(0)) failWrite(m_state->path, file.errorString());
    write(bytes);
}

OutputWriter::FileInside::FileInside(OutputWriter& owner, const QString& path)
    : m_owner(&owner), m_file(std::make_unique<QFile>(path)) {
    if (!m_file->open(QIODevice::WriteOnly | QIODevice::NewOnly)) failWrite(path, m_file->errorString());
}

OutputWriter::FileInside::FileInside(FileInside&&) noexcept = default;

OutputWriter::FileInside::~FileInside() = default;

void OutputWriter::FileInside::write(QByteArrayView bytes) {
    m_owner->count(bytes.size());
    writeAll(*m_file, bytes, m_file->fileName());
}

void OutputWriter::FileInside::close() { closeChecked(*m_file); }

QString OutputWriter::FileInside::path() const { return m_file->fileName(); }

OutputWriter::FileInside OutputWriter::createInside(const QString& relativePath) {
    if (m_state->kind != Kind::Directory) failWrite(m_state->path, errnoText(ENOTDIR));
    return FileInside(*this, m_state->temporary + u'/' + relativePath);
}

void OutputWriter::writeAll(QIODevice& device, QByteArrayView bytes, const QString& outputPath) {
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = device.write(bytes.data() + done, bytes.size() - done);
        if (written <= 0) failWrite(outputPath, whyNotWritten(device));
        done += qsizetype(written);
    }
}

void OutputWriter::writeNewFile(const QString& path, QByteArrayView bytes) {
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::NewOnly)) failWrite(path, out.errorString());
    writeAll(out, bytes, path);
    closeChecked(out);
}

namespace {

void writeThroughDescriptor(const OutputWriter::State& s, QByteArrayView bytes) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t written = ::write(s.lockFd, bytes.data() + done, size_t(bytes.size() - done));
        if (written < 0) {
            if (errno == EINTR) continue;
            failWrite(s.path, errnoText(errno));
        }
        if (written == 0) failWrite(s.path, errnoText(ENOSPC));
        done += qsizetype(written);
    }
}

// Whatever the library that wrote the temporary did to its mode (some copy it from the input,
// some recreate the file), the output is never wider than the run's inputs, and never set-id.
// Written through write() alone, it has the mode it was created with, which is narrow already.
void narrowPermissions(const OutputWriter::State& s) {
    if (!s.handedOut && s.kind == OutputWriter::Kind::File) return;
    struct stat st;
    if (::fstatat(s.folderFd, s.temporaryName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        failWrite(s.path, errnoText(errno));
    }
    const mode_t narrowed = st.st_mode & s.allowedModes & 0777;
    if ((st.st_mode & 07777) != narrowed &&
        ::fchmodat(s.folderFd, s.temporaryName.constData(), narrowed, 0) != 0) {
        failWrite(s.path, errnoText(errno));
    }
}

}  // namespace

void OutputWriter::flush() {
    State& s = *m_state;
    writePending(s);
    if (!s.file.isOpen()) return;
    // A failed write keeps its error until the file is closed, which forgets it once a last flush
    // went through: it is looked at here, before then.
    const bool flushed = s.file.flush();
    if (!flushed || s.file.error() != QFileDevice::NoError)
        failWrite(s.path, flushed ? s.file.errorString() : whyNotWritten(s.file));
}

QString OutputWriter::commit() {
    State& s = *m_state;
    if (s.committed) return openablePath(s.path);
    flush();
    if (s.file.isOpen()) {
        s.file.close();
        if (s.file.error() != QFileDevice::NoError) failWrite(s.path, s.file.errorString());
    }
    // Some file systems (NFS) report a write that failed only when a descriptor of the file is
    // closed, and the writer keeps its own open until it goes (the lock): a copy of it is closed
    // instead. Without a descriptor to spare, the check is left out rather than the output.
    if (s.kind == Kind::File && s.lockFd >= 0) {
        const int copy = ::fcntl(s.lockFd, F_DUPFD_CLOEXEC, 0);
        if (copy >= 0 && ::close(copy) != 0 && errno != EINTR) failWrite(s.path, errnoText(errno));
    }
    narrowPermissions(s);
    if (s.replaces) {
        // rename() puts a file over a file (or a link) at once, and refuses a folder (EISDIR).
        const QByteArray target = encoded(fileNameOf(s.path));
        // The new file is read by no one the replaced one kept out.
        struct stat old;
        if (::fstatat(s.folderFd, target.constData(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode)) {
            struct stat st;
            if (::fstatat(s.folderFd, s.temporaryName.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
                ::fchmodat(s.folderFd, s.temporaryName.constData(), st.st_mode & old.st_mode & 0777, 0) != 0)
                failWrite(s.path, errnoText(errno));
        }
        if (::renameat(s.folderFd, s.temporaryName.constData(), s.folderFd, target.constData()) != 0)
            failWrite(s.path, errnoText(errno));
        s.committed = true;
        return openablePath(s.path);
    }
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const int error = moveNoReplace(s, s.path);
        if (error == 0) {
            s.committed = true;
            if (s.journal) s.journal->add(s.path, s.kind == Kind::Directory);
            return openablePath(s.path);
        }
        if (error != EEXIST && error != ENOTEMPTY) failWrite(s.path, errnoText(error));
        // Another process took the name after we reserved it.
        if (s.exact) failWrite(s.path, errnoText(error));
        s.path = s.composed ? OutputNaming::reserveComposed(s.folder, s.stem, s.suffix, s.extension)
                            : OutputNaming::reserve(s.folder, s.stem, s.suffix, s.extension);
    }
    failWrite(s.path, QStringLiteral("no free output name"));
}

namespace {

void copyAttributes(int fd, const struct stat& st) {
    // A copy keeps its source's mode as a file manager's would, less the umask and any set-id bit.
    ::fchmod(fd, st.st_mode & 0777 & ~processUmask());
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
        // By its bytes: a name that is not UTF-8 is copied as it is, not lost or merged.
        const QString source = from + u'/' + nameFromNative(name);
        const QString target = to + u'/' + nameFromNative(name);
        struct stat st;
        if (::lstat(encoded(source).constData(), &st) != 0) {
            throw OperationError::readFailed(QUrl::fromLocalFile(source), errnoText(errno));
        }
        if (S_ISDIR(st.st_mode)) {
            if (::mkdir(encoded(target).constData(), 0700) != 0) failWrite(outputName, errnoText(errno));
            copyTree(source, target, outputName, context);
            ::chmod(encoded(target).constData(), st.st_mode & 0777 & ~processUmask());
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
        ::chmod(encoded(writer.temporaryPath()).constData(), st.st_mode & 0777 & ~processUmask());
    } else {
        copyFile(source, writer.temporaryPath(), writer.path(), context);
    }
}

}  // namespace zintu
