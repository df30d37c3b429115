#pragma once

#include "archive/ArchiveLimits.h"
#include "framework/InputFile.h"
#include "framework/OutputWriter.h"
#include "framework/Results.h"
#include "platform/LocalNames.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>
#include <time.h>

namespace zintu {

// One item to pack: its name inside the archive ("/"-separated; a folder's ends in "/"), where it
// is on disk, and what lstat (stat for a file handed in on its own) said of it. Both keep the
// bytes of names that are not UTF-8 as stand-ins (nameFromNative): the entry is named by them,
// and the file opened by them (nativeFromPath).
struct ArchiveInputEntry {
    enum class Kind { file, folder, link };
    QString name;
    QString path;
    Kind kind = Kind::file;
    quint16 mode = 0;  // type and permission bits, as an archive records them
    QDateTime modified;
    QByteArray linkTarget;  // a link's text, read when it was found
    qint64 size = 0;        // a file's, when it was found
    // A file found inside a folder: opened without following a link that took its place since.
    bool insideFolder = false;
    friend bool operator==(const ArchiveInputEntry&, const ArchiveInputEntry&) = default;
};

// One source of an archive: a file handed in on its own, or a folder, handed in as one or
// expanded by the intake into the files it holds (each then carries InputFile::droppedFolder).
struct ArchiveSource {
    QString path;  // absolute; a folder's without a trailing slash
    bool isFolder = false;
    InputFile input;  // the input it came from (a folder's first file); for access and placement
    // The folder's files that are inputs of the run, by inode: their status (InputFile::status) is
    // current when the run starts, so the walk takes it instead of asking again wherever the folder
    // still lists that inode, as a regular file, under the input's own path.
    struct Known {
        QUrl url;
        FileStatus status;
    };
    QHash<quint64, Known> known;
};

// The inputs as the person handed them in, in order, each folder once; with `knownFiles`, each
// folder's ArchiveSource::known filled in for a walk.
QList<ArchiveSource> archiveSources(const InputList& inputs, bool knownFiles = true);
// `source` as an input of its own (a folder as the folder), for OperationContext::outputFolderFor.
InputFile sourceAsInput(const ArchiveSource& source);

// What a source gives. A file: itself, under its own name. A folder: everything below it,
// hidden items included, named from the folder's own name downward: regular files, symbolic
// links as links (never followed, so nothing outside the folder is taken), and folders that hold
// nothing. What cannot be taken (a folder without permission, a FIFO, a device) is in
// `unreadable`, with the system's reason. Files the source's inputs already describe keep that
// status (see ArchiveSource::known); every other item is looked at with lstat.
struct GatheredEntries {
    struct Unreadable {
        QString path;
        QString reason;
    };
    QList<ArchiveInputEntry> entries;
    QList<Unreadable> unreadable;
};
GatheredEntries gatherArchiveEntries(const ArchiveSource& source);

// The name, or when it was used already, the name with a counter before its extension
// ("readme (1).txt"), so that no two entries of an archive share a name. Records the result.
QString uniqueEntryName(const QString& name, QSet<QString>& used);

// Where a second file of an entry's path goes when the first took it: the components with the
// last one counted ("a (1).txt"), clear of every path `taken` says is made. `lastCounter` keeps
// the count per path, so that many copies of one name cost no more than one each.
QStringList countedEntryPlace(const QStringList& components, const std::function<bool(const QString&)>& taken,
                              QHash<QString, qint64>& lastCounter);

// The extraction folder's writer: "<archive name less two extensions> (extracted)" in `folder`
// ("a.tar.gz" -> "a (extracted)"). Items go into its temporary folder; commit() gives the folder its name.
OutputWriter makeExtractionFolder(const QString& folder, const QString& archivePath);

// Entries that extractors pass over: "__MACOSX/…", "._…" files and a top-level ".DS_Store".
bool isSkippedEntryName(const QString& name);

// The components of a safe entry name, or none for an absolute name, a ".." component, a NUL or
// an empty name. "a//b/" gives a, b.
std::optional<QStringList> safeEntryComponents(const QString& name);
// Why an entry of these (safe) components can't have its name on disk: "its name is too long"
// when one of them is over a file name's 255 bytes; empty when it can.
QString unnameableReason(const QStringList& components);

// The place of the entry in `folder`, or empty when the name is unsafe.
QString safeExtractionURL(const QString& name, const QString& folder);

// An entry an extractor left out of an otherwise extracted archive, and why ("it is a link to
// /etc"), as the failure of the run that names it: "<entry> wasn't extracted: <reason>."
FileFailure leftOutEntry(const QString& archive, const QString& entry, const QString& reason);
// The summary of extractions that left entries out: the runner's (else "Created <folders>.")
// and "2 entries weren't extracted: a, b." (without the names unless `named`), so that nothing of
// an archive goes missing unseen.
void summarizeLeftOutEntries(OperationResult& result, const QList<FileFailure>& leftOut, bool named = true);

// Removes a file, link or folder with everything in it; failures are ignored.
void removeItemQuietly(const QString& path);

// An extraction folder whose contents are created relative to an open handle of the folder, one
// component at a time, never following a symbolic link: a link in the archive cannot redirect
// any later write outside the folder. Every extractor writes its files through it, so that each
// keeps the same room on its disk: what an entry will need is asked before it is begun
// (require), and the free space is read again as the entries are written, stopping with the
// disk-full failure while a reserve is still free (DiskRoomGuard), whichever threads write.
class ExtractionRoot {
public:
    class Entry;

    // `path`: the folder, new and empty; `shownAs`: the path its items are named under in
    // failures (the folder's final name), `path` when none. Throws OperationError writeFailed when
    // the folder cannot be opened.
    explicit ExtractionRoot(const QString& path, const QString& shownAs = {});
    ~ExtractionRoot();
    ExtractionRoot(const ExtractionRoot&) = delete;
    ExtractionRoot& operator=(const ExtractionRoot&) = delete;

    // Refuses an extraction, or one entry of it, of `bytes` before anything of it is written when
    // they would not fit above the reserve: "<archiveName> needs 12 GB to extract, and only 3 GB
    // are free there." A disk whose free space cannot be told is let through.
    void require(quint64 bytes, const QString& archiveName) const;

    // A new file at these components, its folders made too, to be written through the Entry. The
    // permissions are `mode` less the umask, as the kernel applies it to a new file. None (with
    // errno EISDIR, ENOTDIR or ELOOP) when another entry of the archive is in its way: a folder or
    // a link of that name; throws OperationError writeFailed for any other reason. Safe to call
    // from several threads at once.
    std::optional<Entry> createEntry(const QStringList& components, mode_t mode = 0666) const;

    // A new handle of the folder at these components, creating missing ones when asked; -1 (with
    // errno) when a component is missing, not a folder, or a link.
    int openFolder(const QStringList& components, bool create) const;
    // Gives the folder at these components the permissions `mode` less `umask`; false with errno.
    bool setFolderMode(const QStringList& components, mode_t mode, mode_t umask) const;
    // Creates the link when its target, a relative path, stays inside the folder: resolved from the
    // link's own folder, it may not climb above the root, and it may not pass through another link
    // (`linkNames` are the entries that are or will become links, joined by "/"), so that what the
    // kernel resolves is what was checked. True only when a link was created.
    bool makeContainedSymlink(const QString& target, const QStringList& link,
                              const QSet<QString>& linkNames) const;
    bool isLink(const QStringList& components) const;
    // Where the item at these components is shown in failures.
    QUrl placeOf(const QStringList& components) const;

private:
    struct Folder;
    // The folder at these components (made when missing), from the handles of the folders files
    // went into last: files of one folder mostly come together.
    std::shared_ptr<Folder> recentFolder(const QStringList& components) const;

    int m_fd = -1;
    QString m_shownAs;
    mutable DiskRoomGuard m_room;
    mutable std::mutex m_recentLock;
    mutable std::list<std::pair<QString, std::shared_ptr<Folder>>> m_recent;
};

// One file of an extraction as it is written: every byte of it, or a failure that names it. Runs of
// zeros become holes, so that a sparse disk image takes no more disk than it did where it was made.
// Closed (and left as it is, for the folder to be removed) when dropped unfinished.
class ExtractionRoot::Entry {
public:
    Entry(Entry&& other) noexcept;
    Entry& operator=(Entry&&) = delete;
    ~Entry();

    // Writes all of `bytes`. Throws OperationError writeFailed naming the entry when the system
    // refuses, and the disk-full failure when they would take the disk's free space below the
    // root's reserve.
    void write(const char* bytes, qint64 count);
    // Ends the file: its modification time set (when given; a time that can't be set is no
    // failure) and the file closed. Throws writeFailed when the last of it could not be stored.
    void finish(std::optional<struct timespec> modified = std::nullopt);
    QUrl url() const { return m_url; }

private:
    friend class ExtractionRoot;
    Entry(const ExtractionRoot& root, int fd, QUrl url) : m_root(&root), m_fd(fd), m_url(std::move(url)) {}
    [[noreturn]] void fail(int error);

    const ExtractionRoot* m_root;
    int m_fd;
    QUrl m_url;
    qint64 m_size = 0;
    bool m_holeAtEnd = false;
};

}  // namespace zintu
