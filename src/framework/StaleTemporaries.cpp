#include "framework/StaleTemporaries.h"

#include "platform/LocalNames.h"
#include "platform/Settings.h"
#include "platform/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <ctime>

namespace zintu {
namespace {

// Enough to cover the folders a person works in; older ones fall off.
constexpr int kRememberedFolders = 200;

QString stateFile() { return programStateFolder() + QStringLiteral("/output-folders"); }

QStringList readFolders() {
    QFile file(stateFile());
    if (!file.open(QIODevice::ReadOnly)) return {};
    QStringList folders;
    // Bounded: the file is ours, but a damaged one must not take memory without end.
    const QByteArray data = file.read(1 << 20);
    for (const QByteArray& line : data.split('\n')) {
        if (!line.isEmpty()) folders.append(nameFromNative(line));
    }
    return folders;
}

void writeFolders(const QStringList& folders) {
    const QString path = stateFile();
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return;
    for (const QString& folder : folders) file.write(nativeFromPath(folder) + '\n');
    file.commit();
}

bool isOurTemporary(const char* name) {
    static const QRegularExpression pattern(QStringLiteral("^\\.zintu-[a-z0-9]{12}(\\.[^/]*)?$"));
    return pattern.match(QFile::decodeName(name)).hasMatch();
}

// Removes `name` inside `folderFd` when it is this user's, older than the cutoff and unlocked.
bool removeIfStale(int folderFd, const char* name, time_t cutoff) {
    struct stat st;
    if (::fstatat(folderFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (st.st_uid != ::getuid() || st.st_mtime > cutoff) return false;
    const bool isDirectory = S_ISDIR(st.st_mode);
    if (!isDirectory && !S_ISREG(st.st_mode)) return false;
    const int fd =
        ::openat(folderFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | (isDirectory ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    // A live writer holds a shared lock on its temporary for as long as it exists, and a window
    // on the pasted and scanned files it lists (SweepHold).
    const bool unlocked = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    bool removed = false;
    if (unlocked) {
        if (isDirectory) {
            removed = removeTree(QStringLiteral("/proc/self/fd/%1/").arg(folderFd) +
                                 nameFromNative(QByteArray(name)));
        } else {
            removed = ::unlinkat(folderFd, name, 0) == 0;
        }
    }
    ::close(fd);
    return removed;
}

enum class Take { oursByName, allFiles, everything };

// Sweeps one folder. Returns how many were removed, or -1 when the folder cannot be opened.
int sweepFolder(const QString& folder, Take take, time_t cutoff, bool* holdsOurs) {
    const int folderFd = ::open(nativeFromPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return -1;
    int removed = 0;
    if (DIR* dir = ::fdopendir(::dup(folderFd))) {
        QList<QByteArray> names;
        while (const dirent* entry = ::readdir(dir)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..") continue;
            const bool wanted = take == Take::everything ||
                                (take == Take::allFiles && entry->d_type == DT_REG) ||
                                isOurTemporary(name.constData());
            if (wanted) names.append(name);
        }
        ::closedir(dir);
        for (const QByteArray& name : names) {
            if (removeIfStale(folderFd, name.constData(), cutoff))
                ++removed;
            else if (holdsOurs)
                *holdsOurs = true;
        }
    }
    ::close(folderFd);
    return removed;
}

QMutex recordLock;

}  // namespace

void recordOutputFolder(const QString& given) {
    // Each thread remembers the folders it saw recorded, so that the writers of a batch, one for
    // every file, neither convert the name nor wait for one another's lock again.
    thread_local QSet<QString> seenHere;
    if (seenHere.contains(given)) return;
    // As the bytes it stands for: an alias is gone after the process, the folder is not.
    const QString folder = nameFromNative(nativeFromPath(given));
    static QSet<QString> recorded;
    QMutexLocker lock(&recordLock);
    seenHere.insert(given);
    if (recorded.contains(folder)) return;
    recorded.insert(folder);
    QStringList folders = readFolders();
    if (folders.contains(folder)) return;
    folders.append(folder);
    while (folders.size() > kRememberedFolders) folders.removeFirst();
    writeFolders(folders);
}

QStringList recordedOutputFolders() {
    QMutexLocker lock(&recordLock);
    return readFolders();
}

void sweepStaleTemporariesIfDue() {
    // The stamp's modification time is the last sweep; whoever moves it on does the sweep.
    const QByteArray stamp = QFile::encodeName(programStateFolder() + QStringLiteral("/last-sweep"));
    struct stat st;
    if (::stat(stamp.constData(), &st) == 0 && std::time(nullptr) - st.st_mtime < 60 * 60) return;
    QDir().mkpath(programStateFolder());
    const int fd = ::open(stamp.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::futimens(fd, nullptr);
    ::close(fd);
    sweepStaleTemporaries();
}

int sweepStaleTemporaries(qint64 maxAgeSeconds) {
    const time_t cutoff = std::time(nullptr) - time_t(maxAgeSeconds);
    int removed = 0;
    QMutexLocker lock(&recordLock);
    const QStringList folders = readFolders();
    QStringList kept;
    for (const QString& folder : folders) {
        bool holdsOurs = false;
        const int n = sweepFolder(folder, Take::oursByName, cutoff, &holdsOurs);
        if (n > 0) removed += n;
        // Forget folders with nothing of ours left; writers add them again when they write there.
        if (holdsOurs) kept.append(folder);
    }
    if (kept != folders) writeFolders(kept);
    lock.unlock();

    // The private folder holds only our staging (copies of inputs being repaired, pasted and
    // scanned files); its named folders stay, their contents age out.
    try {
        const QString root = temporaryRoot();
        removed += std::max(0, sweepFolder(root, Take::allFiles, cutoff, nullptr));
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden)) {
            if (!name.startsWith(u'.'))
                removed += std::max(0, sweepFolder(root + u'/' + name, Take::everything, cutoff, nullptr));
        }
    } catch (const std::exception&) {
        // No private folder: nothing staged there to sweep.
    }
    return removed;
}

QString sweptEntryOf(const QString& path, const QString& root) {
    if (root.isEmpty() || !path.startsWith(root + u'/')) return {};
    const QStringList parts = path.mid(root.size() + 1).split(u'/', Qt::SkipEmptyParts);
    // As the sweep walks the folder: the files at its top, and what the named folders hold.
    if (parts.size() == 1) return root + u'/' + parts[0];
    if (parts.size() >= 2 && !parts[0].startsWith(u'.')) return root + u'/' + parts[0] + u'/' + parts[1];
    return {};
}

SweepHold::SweepHold(const QString& entry) {
    if (entry.isEmpty()) return;
    const int fd =
        ::open(QFile::encodeName(entry).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return;
    // Not waited for: a sweep holding the entry is removing it already.
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0) {
        ::close(fd);
        return;
    }
    m_fd = fd;
}

SweepHold::~SweepHold() {
    if (m_fd >= 0) ::close(m_fd);
}

}  // namespace zintu
