/*
 * Finds what goes into an archive, and gives what comes out of one a place inside its extraction
 * folder. For packing, archiveSources() reduces the inputs to files and folders, and
 * gatherArchiveEntries() turns each into named entries, walking folders through open handles. For
 * extracting, safeEntryComponents() splits and checks a name, and ExtractionRoot resolves the
 * components one by one from a single root handle. createEntry() gives out an Entry to write() to
 * and then finish(), which settles its length and time. makeContainedSymlink() depends on what is
 * already on disk and on the link names passed to it.
 */
#include "archive/ArchivePaths.h"
#include "archive/ByteReader.h"
#include "framework/OutputNaming.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zintu {

namespace {

// Reads errno, so it has to run before any call that may change it; the functions below record the
// reason first and close their handle afterwards.
QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// "/a//" becomes "/a", while "/" itself stays, as one character is always left.
QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(u'/')) path.chop(1);
    return path;
}

// In UTC: a local time would look the time zone up on the disk once per entry; the writers that
// want local time convert it themselves.
QDateTime modificationTime(const struct stat& st) {
    // Nanoseconds are cut to whole milliseconds: 5 s and 250,999,999 ns give 5250.
    return QDateTime::fromMSecsSinceEpoch(qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000,
                                          Qt::UTC);
}

ArchiveInputEntry entryFor(const QString& name, const QString& path, ArchiveInputEntry::Kind kind,
                           const struct stat& st) {
    ArchiveInputEntry entry;
    entry.name = name;
    entry.path = path;
    entry.kind = kind;
    // The file type and the twelve permission bits together fill exactly 16 bits, so the cast
    // loses nothing.
    entry.mode = static_cast<quint16>(st.st_mode & (S_IFMT | 07777));
    entry.modified = modificationTime(st);
    // Links and folders have a size in their status too, but it is not counted as bytes to pack.
    if (kind == ArchiveInputEntry::Kind::file) entry.size = st.st_size;
    return entry;
}

// A status the run holds, in the form stat gives it.
struct stat asStat(const FileStatus& status) {
    // Fields not set below read as 0, st_dev among them. walkFolder() needs the device of folders
    // only, and their status comes from the disk.
    struct stat st;
    std::memset(&st, 0, sizeof st);
    st.st_mode = static_cast<mode_t>(status.mode);
    st.st_size = static_cast<off_t>(status.size);
    st.st_mtim.tv_sec = static_cast<time_t>(status.modifiedSeconds);
    st.st_mtim.tv_nsec = status.modifiedNanoseconds;
    return st;
}

// The input a folder's child may be: the one of the inode the folder lists, when that is a regular
// file on the folder's device. The child is that input only at the input's own path.
const ArchiveSource::Known* knownFile(const QHash<quint64, ArchiveSource::Known>& known, const dirent& item,
                                      dev_t device) {
    // Some file systems do not tell the type in the listing; such a child simply gets its status
    // from fstatat() in walkFolder().
    if (item.d_type != DT_REG || known.isEmpty()) return nullptr;
    // An inode number is unique only within one device, hence the comparison of devices.
    const auto found = known.constFind(quint64(item.d_ino));
    if (found == known.cend() || found->status.device != quint64(device) || !found->status.isRegularFile())
        return nullptr;
    // Points into the hash, which must not change while the walk holds the pointer.
    return &*found;
}

// Adds what the folder open at `fd` holds (and closes `fd`), in name order, folders as they come.
// Every step goes through the folder's own handle and never follows a link, so a link inside
// cannot lead the walk out of the folder. One handle stays open per level of depth; a tree deeper
// than the process may open reports its deepest folders as unreadable.
void walkFolder(int fd, const QString& path, const QString& name, const struct stat& self,
                const QHash<quint64, ArchiveSource::Known>& known, GatheredEntries& out) {
    // On success the stream owns `fd` and closedir() closes it; on failure it is still this
    // function's to close.
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        out.unreadable.append({path, errnoText()});
        ::close(fd);
        return;
    }
    struct Child {
        QByteArray name;
        const ArchiveSource::Known* known;
    };
    // The whole listing is read before any child is visited, so that the children can be sorted.
    std::vector<Child> children;
    for (;;) {
        // readdir() returns null both at the end and on an error; only an errno cleared before the
        // call tells them apart.
        errno = 0;
        const dirent* item = ::readdir(dir);
        if (!item) break;
        // Copied, since the next readdir() may overwrite the entry.
        const QByteArray child(item->d_name);
        if (child != "." && child != "..") children.push_back({child, knownFile(known, *item, self.st_dev)});
    }
    // After a failed listing the folder gives no entries at all, not even for the names already
    // read.
    if (errno != 0) {
        out.unreadable.append({path, errnoText()});
        ::closedir(dir);
        return;
    }
    // Sorted by the bytes of the native names, so the order does not depend on the file system:
    // "B" comes before "a".
    std::sort(children.begin(), children.end(),
              [](const Child& a, const Child& b) { return a.name < b.name; });
    // Belongs to `dir`, which therefore stays open until the last child is done.
    const int folder = ::dirfd(dir);
    for (const auto& [child, input] : children) {
        const QString decoded = nameFromNative(child);
        const QString childName = name + u'/' + decoded;
        const QString childPath = path + u'/' + decoded;
        struct stat st;
        // The path is compared because hard links share an inode. A match saves reading the status
        // again.
        if (input && input->url.toLocalFile() == childPath) {
            st = asStat(input->status);
        } else if (::fstatat(folder, child.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            out.unreadable.append({childPath, errnoText()});
            // One unreadable child does not keep its siblings out.
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // Should a link have replaced the folder since its status was read, O_NOFOLLOW makes
            // the open fail instead of following it. walkFolder() closes the handle it is given.
            const int sub =
                ::openat(folder, child.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0)
                out.unreadable.append({childPath, errnoText()});
            else
                walkFolder(sub, childPath, childName, st, known, out);
        } else if (S_ISREG(st.st_mode)) {
            ArchiveInputEntry entry = entryFor(childName, childPath, ArchiveInputEntry::Kind::file, st);
            entry.insideFolder = true;
            out.entries.append(std::move(entry));
        } else if (S_ISLNK(st.st_mode)) {
            QByteArray target(PATH_MAX, Qt::Uninitialized);
            const ssize_t length = ::readlinkat(folder, child.constData(), target.data(), target.size());
            // readlinkat() cuts a long target without an error, so a result that fills the buffer
            // may be incomplete and is refused.
            if (length < 0 || length >= target.size()) {
                out.unreadable.append(
                    {childPath, length < 0 ? errnoText() : QStringLiteral("link too long")});
                continue;
            }
            target.truncate(length);
            ArchiveInputEntry entry = entryFor(childName, childPath, ArchiveInputEntry::Kind::link, st);
            entry.linkTarget = target;
            out.entries.append(std::move(entry));
        } else {
            // Devices, FIFOs and sockets are reported without being opened; opening a FIFO could
            // block for want of a writer.
            out.unreadable.append({childPath, QStringLiteral("not a regular file")});
        }
    }
    ::closedir(dir);
    // A folder that holds nothing would otherwise leave no trace in the archive.
    if (children.empty())
        out.entries.append(entryFor(name + u'/', path, ArchiveInputEntry::Kind::folder, self));
}

}  // namespace

// Inputs d/a and d/b from dropped folder d, then x.txt, then d/c give two sources, d and x.txt:
// d/b matches the input before it, and d/c finds d again through `folders`. Places in the list are
// kept as indexes, because appending may move the sources.
QList<ArchiveSource> archiveSources(const InputList& inputs, bool knownFiles) {
    QList<ArchiveSource> sources;
    QHash<QString, qsizetype> folders;  // a folder's source, by its path
    const QString* previousFolder = nullptr;
    qsizetype current = -1;  // the source of the input before
    const auto remember = [knownFiles](ArchiveSource& source, const InputFile& input) {
        // Keyed by inode: of two hard links the later one replaces the earlier, whose status
        // walkFolder() then reads from the disk.
        if (knownFiles && !input.droppedFolder.isEmpty() && input.status.isRegularFile())
            source.known.insert(input.status.inode, {input.url, input.status});
    };
    for (const InputFile& input : inputs) {
        // The files of a dropped folder come one after another: the folder is looked at once.
        if (previousFolder && !input.droppedFolder.isEmpty() && input.droppedFolder == *previousFolder) {
            remember(sources[current], input);
            continue;
        }
        // Set for a lone file too, whose empty folder ends the run. Otherwise a later file of the
        // former folder would be remembered under `current`, which by then is another source.
        previousFolder = &input.droppedFolder;
        ArchiveSource source;
        source.input = input;
        if (!input.droppedFolder.isEmpty() || input.isDirectory) {
            source.isFolder = true;
            source.path = withoutTrailingSlashes(input.droppedFolder.isEmpty()
                                                     ? QFileInfo(input.path()).absoluteFilePath()
                                                     : input.droppedFolder);
            // Only folders are merged. A file given twice stays two sources, and uniqueEntryName()
            // can tell their entries apart.
            const auto found = folders.constFind(source.path);
            if (found != folders.cend()) {
                current = *found;
                remember(sources[current], input);
                continue;
            }
            // The index the source will have once it is appended below.
            folders.insert(source.path, sources.size());
        } else {
            source.path = input.path();
        }
        current = sources.size();
        remember(source, input);
        sources.append(std::move(source));
    }
    return sources;
}

// For a dropped folder the stored input is the first file that came from it, so its URL, kind and
// size are replaced by the folder's.
InputFile sourceAsInput(const ArchiveSource& source) {
    InputFile input = source.input;
    if (source.isFolder) {
        input.url = QUrl::fromLocalFile(source.path);
        input.isDirectory = true;
        input.size = 0;
        input.droppedFolder.clear();
    }
    return input;
}

GatheredEntries gatherArchiveEntries(const ArchiveSource& source) {
    GatheredEntries gathered;
    const QByteArray path = nativeFromPath(source.path);
    struct stat st;
    if (!source.isFolder) {
        // A file handed in on its own is taken as the person pointed at it, through a link too.
        const FileStatus& known = source.input.status;
        // A status the run already holds saves reading it again.
        if (known.isRegularFile()) {
            st = asStat(known);
        } else if (::stat(path.constData(), &st) != 0) {
            // Left for the writer to report when it cannot open it either.
            std::memset(&st, 0, sizeof st);
            st.st_mode = S_IFREG | 0644;
        }
        gathered.entries.append(
            entryFor(fileNameOf(source.path), source.path, ArchiveInputEntry::Kind::file, st));
        return gathered;
    }
    // O_NOFOLLOW is absent here: the folder itself may be given through a link, while links inside
    // it are not followed.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The status is taken from the open handle, so it is that of the very folder walked, even if
    // the path changes meanwhile.
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        gathered.unreadable.append({source.path, errnoText()});
        if (fd >= 0) ::close(fd);
        return gathered;
    }
    const QString name = source.path == QLatin1String("/") ? QString() : fileNameOf(source.path);
    walkFolder(fd, source.path, name, st, source.known, gathered);
    // The folder's own name is the first component of each entry; "/" has none.
    if (name.isEmpty()) {
        // With an empty name the walk produces "/etc/hosts", which becomes "etc/hosts".
        for (ArchiveInputEntry& entry : gathered.entries) entry.name.remove(0, 1);
        // An empty root folder gives the single entry "/", which has no name left once its slash
        // is gone.
        gathered.entries.removeIf([](const ArchiveInputEntry& entry) { return entry.name.isEmpty(); });
    }
    return gathered;
}

QString uniqueEntryName(const QString& name, QSet<QString>& used) {
    // Nearly every name is free: it is looked up and recorded at once.
    const qsizetype before = used.size();
    // The set grows only when the name was new, so the size answers whether it was free without a
    // second lookup.
    used.insert(name);
    if (used.size() != before) return name;
    const QString free = OutputNaming::firstFree(
        name, [&](const QString& candidate) { return used.contains(candidate); },
        OutputNaming::Counted::entryPath);
    used.insert(free);
    return free;
}

QStringList countedEntryPlace(const QStringList& components, const std::function<bool(const QString&)>& taken,
                              QHash<QString, qint64>& lastCounter) {
    const QString path = components.join(u'/');
    // A path seen for the first time starts at 0, so its search begins with 1. Later duplicates
    // begin after the last counter instead of trying all the earlier ones again.
    qint64& counter = lastCounter[path];
    const QString renamed =
        OutputNaming::firstFree(path, taken, OutputNaming::Counted::entryPath, counter + 1, &counter);
    QStringList place = components;
    // Only the last component changes. Without a slash lastIndexOf() gives -1, and the whole
    // string is taken.
    place.last() = renamed.mid(renamed.lastIndexOf(u'/') + 1);
    return place;
}

// Two extensions are taken off, so "a.tar.gz" gives "a".
OutputWriter makeExtractionFolder(const QString& folder, const QString& archivePath) {
    return OutputWriter(folder, OutputNaming::stem(OutputNaming::stem(archivePath)),
                        QStringLiteral("extracted"), QString(), OutputWriter::Kind::Directory);
}

// The three tests differ in reach: "__MACOSX/" counts at the top only, "._" at the start of the
// last component at any depth, and ".DS_Store" only as the whole name, so "a/.DS_Store" is not
// skipped.
bool isSkippedEntryName(const QString& name) {
    if (name.startsWith(QLatin1String("__MACOSX/"))) return true;
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    if (!pieces.isEmpty() && pieces.last().startsWith(QLatin1String("._"))) return true;
    return name == QLatin1String(".DS_Store");
}

// "a//./b" gives "a" and "b"; "/a", "a/../b" and "." give none. A null character is refused
// because system calls would end the name there.
std::optional<QStringList> safeEntryComponents(const QString& name) {
    if (name.startsWith(u'/') || name.contains(QChar(0))) return std::nullopt;
    QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    pieces.removeAll(QStringLiteral("."));
    if (pieces.contains(QStringLiteral("..")) || pieces.isEmpty()) return std::nullopt;
    return pieces;
}

QString unnameableReason(const QStringList& components) {
    for (const QString& component : components) {
        // The limit is in bytes of the native name, not characters: 100 characters of three bytes
        // each make 300 and are refused.
        if (nativeFromName(component).size() > 255) return QStringLiteral("its name is too long");
    }
    return {};
}

// Works on the text alone and does not see links on the disk; ExtractionRoot guards against those.
QString safeExtractionURL(const QString& name, const QString& folder) {
    const auto pieces = safeEntryComponents(name);
    if (!pieces) return {};
    return folder + u'/' + pieces->join(u'/');
}

FileFailure leftOutEntry(const QString& archive, const QString& entry, const QString& reason) {
    return {QUuid::createUuid(), archive, entry + QStringLiteral(" wasn't extracted: ") + reason + u'.',
            entry};
}

// Without a summary one is made from the outputs, such as "Created a. 2 entries weren't extracted:
// x, y."; an existing summary is kept and the sentence added to it.
void summarizeLeftOutEntries(OperationResult& result, const QList<FileFailure>& leftOut, bool named) {
    if (leftOut.isEmpty()) return;
    QStringList made;
    for (const OutputFile& output : result.outputs) made.append(fileNameOf(output.path()));
    QString summary =
        result.summary.value_or(QStringLiteral("Created ") + made.join(QStringLiteral(", ")) + u'.') + u' ' +
        QString::number(leftOut.size()) +
        (leftOut.size() == 1 ? QStringLiteral(" entry wasn't") : QStringLiteral(" entries weren't")) +
        QStringLiteral(" extracted");
    if (named) {
        QStringList names;
        for (const FileFailure& item : leftOut) names.append(item.item);
        summary += QStringLiteral(": ") + OperationRunner::firstNames(names);
    }
    result.summary = summary + u'.';
}

void removeItemQuietly(const QString& path) { removeTree(path); }

ExtractionRoot::ExtractionRoot(const QString& path, const QString& shownAs)
    : m_shownAs(shownAs.isEmpty() ? path : shownAs), m_room(path) {
    // O_NOFOLLOW refuses a root whose last component is a link. Everything below is reached from
    // this handle, so renaming the folder later does not redirect the extraction.
    m_fd = ::open(nativeFromPath(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (m_fd < 0) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(path),
                                          QString::fromLocal8Bit(std::strerror(errno)));
    }
}

ExtractionRoot::~ExtractionRoot() {
    if (m_fd >= 0) ::close(m_fd);
}

void ExtractionRoot::require(quint64 bytes, const QString& archiveName) const {
    m_room.require(bytes, archiveName);
}

// Serves failures only; files are opened through handles, not through this path.
QUrl ExtractionRoot::placeOf(const QStringList& components) const {
    return QUrl::fromLocalFile(m_shownAs + u'/' + components.join(u'/'));
}

// O_NOFOLLOW guards only the last component of a path, so "a/b/c" opened in one step would follow
// a link at "a". Each component is therefore opened from the handle of the one before. The caller
// owns the handle returned; for no components it is a duplicate of the root's.
int ExtractionRoot::openFolder(const QStringList& components, bool create) const {
    int fd = ::dup(m_fd);
    for (const QString& component : components) {
        if (fd < 0) return -1;
        const QByteArray name = nativeFromName(component);
        // EEXIST may also mean a file or a link of that name; the open that follows refuses both.
        if (create && ::mkdirat(fd, name.constData(), 0777) != 0 && errno != EEXIST) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return -1;
        }
        const int next = ::openat(fd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // close() may change errno, and createEntry() decides by it.
        const int error = errno;
        ::close(fd);
        errno = error;
        fd = next;
    }
    return fd;
}

// Owns one handle. Held by shared_ptr, so a folder dropped from the recent list stays open while
// another thread still creates a file in it; copying would close the handle twice.
struct ExtractionRoot::Folder {
    int fd;
    explicit Folder(int handle) : fd(handle) {}
    ~Folder() { ::close(fd); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
};

// Keeps the 32 folders used last open, the newest in front, so that files of one folder do not
// each resolve its path again.
std::shared_ptr<ExtractionRoot::Folder> ExtractionRoot::recentFolder(const QStringList& components) const {
    constexpr size_t kKept = 32;
    const QString key = components.join(u'/');
    {
        const std::lock_guard guard(m_recentLock);
        for (auto it = m_recent.begin(); it != m_recent.end(); ++it) {
            if (it->first != key) continue;
            // Moves the node itself, so nothing is copied and its handle stays open.
            m_recent.splice(m_recent.begin(), m_recent, it);
            return m_recent.front().second;
        }
    }
    // The lock is not held while the disk is used. Two threads may thus open the same folder and
    // list it twice, which costs a place but does no harm.
    const int fd = openFolder(components, true);
    if (fd < 0) return nullptr;
    auto folder = std::make_shared<Folder>(fd);
    const std::lock_guard guard(m_recentLock);
    m_recent.emplace_front(key, folder);
    if (m_recent.size() > kKept) m_recent.pop_back();
    return folder;
}

std::optional<ExtractionRoot::Entry> ExtractionRoot::createEntry(const QStringList& components,
                                                                 mode_t mode) const {
    if (components.isEmpty()) throw OperationError::writeFailed(placeOf(components), EINVAL);
    const std::shared_ptr<Folder> folder = recentFolder(components.mid(0, components.size() - 1));
    // An existing regular file is emptied and written over, so keeping duplicates apart is up to
    // the caller.
    const int fd = folder ? ::openat(folder->fd, nativeFromName(components.last()).constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode)
                          : -1;
    if (fd >= 0) return Entry(*this, fd, placeOf(components));
    // Something of another kind is in the way: a folder at the file's place, a file where a folder
    // should be, or a link. The caller gets none and can decide what to do; other errors end in a
    // throw.
    if (errno == EISDIR || errno == ENOTDIR || errno == ELOOP) return std::nullopt;
    throw OperationError::writeFailed(placeOf(components), errno);
}

ExtractionRoot::Entry::Entry(Entry&& other) noexcept
    : m_root(other.m_root),
      m_fd(std::exchange(other.m_fd, -1)),
      m_url(std::move(other.m_url)),
      m_size(other.m_size),
      m_holeAtEnd(other.m_holeAtEnd) {}

// An entry dropped before finish() is closed as it is: the file stays, without the length of a
// final hole and without its time.
ExtractionRoot::Entry::~Entry() {
    if (m_fd >= 0) ::close(m_fd);
}

// Always throws. The handle is given up first, so the destructor does not close it again.
void ExtractionRoot::Entry::fail(int error) {
    ::close(std::exchange(m_fd, -1));
    throw OperationError::writeFailed(m_url, error);
}

void ExtractionRoot::Entry::write(const char* bytes, qint64 count) {
    // A hole is counted as written: the folder may yet be copied where it takes its full size.
    m_root->m_room.aboutToWrite(count, m_url);
    constexpr qint64 kHole = 64 * 1024;
    static const char zeros[kHole] = {};
    while (count > 0) {
        const qint64 slice = std::min<qint64>(count, kHole);
        // Only a full 64 KiB slice of zeros becomes a hole. Of 100,000 zero bytes in one call,
        // 65,536 are skipped and the other 34,464 written.
        if (slice == kHole && std::memcmp(bytes, zeros, kHole) == 0) {
            // The skipped range reads as zeros because createEntry() emptied the file; old content
            // would otherwise show through.
            if (::lseek(m_fd, kHole, SEEK_CUR) < 0) fail(errno);
            m_holeAtEnd = true;
        } else {
            if (!writeFully(m_fd, bytes, slice)) fail(errno);
            m_holeAtEnd = false;
        }
        // Holes count too, as finish() sets the file's length from this.
        m_size += slice;
        bytes += slice;
        count -= slice;
    }
}

void ExtractionRoot::Entry::finish(std::optional<struct timespec> modified) {
    // A file that ends in a hole is given its length, which no write did.
    if (m_holeAtEnd && ::ftruncate(m_fd, m_size) != 0) fail(errno);
    if (modified) {
        // Access and modification time get the same value. They are set after the last change of
        // content, which would move the modification time again; a failure here is ignored.
        const struct timespec times[2] = {*modified, *modified};
        ::futimens(m_fd, times);
    }
    // Some file systems report a failed write only on closing, so the result is checked.
    if (::close(std::exchange(m_fd, -1)) != 0) throw OperationError::writeFailed(m_url, errno);
}

bool ExtractionRoot::setFolderMode(const QStringList& components, mode_t mode, mode_t umask) const {
    const int fd = openFolder(components, false);
    if (fd < 0) return false;
    // fchmod() does not apply the umask, so it is done here: 01777 with umask 022 gives 0755.
    // Taking write permission from a folder can make later entries in it fail, so its contents
    // should come first.
    const bool changed = ::fchmod(fd, mode & ~umask & 0777) == 0;
    const int error = errno;
    ::close(fd);
    errno = error;
    return changed;
}

// Also false when the place does not exist or cannot be reached without following a link.
bool ExtractionRoot::isLink(const QStringList& components) const {
    if (components.isEmpty()) return false;
    const int folder = openFolder(components.mid(0, components.size() - 1), false);
    if (folder < 0) return false;
    struct stat st;
    const bool link =
        ::fstatat(folder, nativeFromName(components.last()).constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISLNK(st.st_mode);
    ::close(folder);
    return link;
}

// For the link a/b/l, the target "../../c/d" moves from a/b to the root and on to c/d, and is
// accepted; "../../../c" would climb above the root and is refused.
bool ExtractionRoot::makeContainedSymlink(const QString& target, const QStringList& link,
                                          const QSet<QString>& linkNames) const {
    if (target.isEmpty() || target.startsWith(u'/') || target.contains(QChar(0)) || link.isEmpty())
        return false;
    // Walk the target as the kernel will, from the link's folder. Every component that is passed
    // through as a folder must be a real folder, not a link, or ".." would leave from wherever
    // that link points.
    QStringList position = link.mid(0, link.size() - 1);
    const QStringList pieces = target.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const QString& piece = pieces[i];
        if (piece == QLatin1String(".")) continue;
        if (piece == QLatin1String("..")) {
            // An empty position is the extraction folder itself, so one more step up would leave
            // it.
            if (position.isEmpty()) return false;
            position.removeLast();
            continue;
        }
        position.append(piece);
        // The last piece is not walked through, so it may be a link itself. `linkNames` covers
        // links that may not be on disk yet, isLink() those that are.
        const bool passedThrough = i + 1 < pieces.size();
        if (passedThrough && (linkNames.contains(position.join(u'/')) || isLink(position))) return false;
    }

    // The link may be the first thing in its folder, so the folder is made if needed.
    const int folder = openFolder(link.mid(0, link.size() - 1), true);
    if (folder < 0) return false;
    const QByteArray leaf = nativeFromName(link.last());
    ::unlinkat(folder, leaf.constData(), 0);  // a file of the same name; never a folder
    const bool made = ::symlinkat(nativeFromName(target).constData(), folder, leaf.constData()) == 0;
    ::close(folder);
    return made;
}

}  // namespace zintu
