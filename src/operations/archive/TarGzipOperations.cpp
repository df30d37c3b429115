/*
 * Creates and extracts TAR archives, plain or gzip-compressed, and compresses or decompresses
 * single files with gzip. Everything is streamed: creating pushes entries through the TAR writer,
 * an optional compressor and a buffering sink, while extracting pulls from the file through an
 * optional decompressor and its budget into the TAR reader. When writing, the stages must be
 * finished in the order the data takes, and only then is the output committed. An entry that
 * cannot be handled is mostly reported while the rest goes on, whereas damage to an archive ends
 * the work with an error worded here.
 */
#include "operations/archive/TarGzipOperations.h"

#include "archive/ArchiveBuild.h"
#include "archive/ArchiveLimits.h"
#include "archive/ArchivePaths.h"
#include "archive/ByteReader.h"
#include "archive/Gzip.h"
#include "archive/Tar.h"
#include "archive/ZipSourceFile.h"
#include "archive/ZipWriter.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputScope.h"
#include "framework/OutputWriter.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zintu {

namespace {

// 1,048,576 bytes: the size of the read buffers and the most the sink holds back.
constexpr qint64 kChunk = 1 << 20;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Gathers small writes (headers, padding, compressed pieces) into large ones to the output.
class OutputSink {
public:
    // The descriptor stays the caller's and is not closed here. Nothing is flushed on destruction
    // either, so whoever fills the sink must call flush() before the output is committed, or the
    // last bytes are missing.
    OutputSink(int fd, QString path) : m_fd(fd), m_path(std::move(path)) { m_buffer.reserve(kChunk); }
    void operator()(const char* bytes, qint64 count) {
        // What is waiting goes out before a piece that would overflow the buffer, which keeps the
        // bytes in order even when that piece then bypasses the buffer. With 1,000,000 bytes
        // waiting, a piece of 100,000 would make 1,100,000, so the buffer is written first and
        // afterwards holds only the new 100,000.
        if (m_buffer.size() + count > kChunk) flush();
        if (count >= kChunk) return put(bytes, count);
        m_buffer.append(bytes, count);
    }
    void flush() {
        put(m_buffer.constData(), m_buffer.size());
        // Emptied by resize rather than clear(), which would give up the reserved memory.
        m_buffer.resize(0);
    }

private:
    void put(const char* bytes, qint64 count) {
        if (!writeFully(m_fd, bytes, count))
            throw OperationError::writeFailed(QUrl::fromLocalFile(m_path), errno);
    }
    int m_fd;
    QString m_path;
    QByteArray m_buffer;
};

// An input opened for reading, closed on the way out.
struct InputHandle {
    int fd = -1;
    struct stat st {};
    explicit InputHandle(const QString& path) {
        // O_CLOEXEC keeps the descriptor out of any program started meanwhile.
        fd = ::open(nativeFromPath(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0 || ::fstat(fd, &st) != 0) {
            // The destructor does not run when the constructor throws, so the descriptor is closed
            // by hand. The error is saved first because close may change errno.
            const int error = errno;
            if (fd >= 0) ::close(fd);
            throw OperationError::readFailed(QUrl::fromLocalFile(path), errnoText(error));
        }
    }
    // A finished handle always holds an open descriptor, so there is nothing to test. Copying is
    // ruled out below because two copies would close the same number twice.
    ~InputHandle() { ::close(fd); }
    InputHandle(const InputHandle&) = delete;
    InputHandle& operator=(const InputHandle&) = delete;
};

// pread leaves the descriptor's offset where it was, so this look takes no bytes from a stream
// reading the same file. A file shorter than two bytes, or one that cannot be read, counts as not
// gzipped.
bool looksGzipped(int fd) {
    unsigned char magic[2] = {};
    return ::pread(fd, magic, 2, 0) == 2 && magic[0] == 0x1f && magic[1] == 0x8b;
}

// The compression a file's first bytes name, of those a TAR comes in but that are not read here;
// empty for any other. Asked only of a file that is no TAR: a TAR may begin with any name.
QString unreadCompression(int fd) {
    // Six bytes hold the longest signature below. In a shorter file a signature longer than n
    // cannot match, and a failed read gives -1, with which none does.
    char magic[6] = {};
    const ssize_t n = ::pread(fd, magic, sizeof magic, 0);
    const auto starts = [&](const char* bytes, ssize_t length) {
        return n >= length && std::memcmp(magic, bytes, static_cast<size_t>(length)) == 0;
    };
    if (starts("BZh", 3)) return QStringLiteral("bzip2");
    // The literal is split so that the escape ends at FD; in one piece the 7 would be read as
    // another hex digit. The length is passed along because the signature ends in a zero byte.
    if (starts("\xFD"
               "7zXZ\0",
               6))
        return QStringLiteral("xz");
    if (starts("\x28\xB5\x2F\xFD", 4)) return QStringLiteral("Zstandard");
    if (starts("\x04\x22\x4D\x18", 4)) return QStringLiteral("LZ4");
    if (starts("\x1F\x9D", 2)) return QStringLiteral("compress (.Z)");
    return {};
}

// The words for a damaged .gz, after the archive's or file's name.
OperationError gzipFailure(const GzipError& error, const QString& name, bool insideTar) {
    switch (error.kind()) {
        // The only kind whose words depend on insideTar: for a TAR they speak of the gzip stream,
        // for a single file they name it.
        case GzipError::Kind::notGzip:
            return OperationError::unsupportedInput(
                insideTar ? QStringLiteral("Couldn't decompress the gzip stream.")
                          : QStringLiteral("Couldn't decompress ") + name + u'.');
        case GzipError::Kind::badChecksum:
            return OperationError::unsupportedInput(
                name + QStringLiteral(" is damaged: its checksum doesn’t match."));
        case GzipError::Kind::badLength:
            return OperationError::unsupportedInput(
                name + QStringLiteral(" is damaged: its recorded length doesn’t match its content."));
        case GzipError::Kind::cutShort:
            return OperationError::unsupportedInput(
                name + QStringLiteral(" is cut short: its gzip data ends early."));
        case GzipError::Kind::trailingData:
            return OperationError::unsupportedInput(
                name + QStringLiteral(" has bytes after its gzip data that don’t belong "
                                      "to it."));
        // Listed rather than covered by a default label, so that a compiler which checks switches
        // can point out a kind added later. It takes the general sentence below.
        case GzipError::Kind::damaged:
            break;
    }
    return OperationError::unsupportedInput(name + QStringLiteral(" is damaged and can’t be decompressed."));
}

OperationError tarFailure(const TarError& error, const QString& name) {
    switch (error.kind()) {
        case TarError::Kind::notATar:
            return OperationError::unsupportedInput(QStringLiteral("Not a readable TAR archive."));
        case TarError::Kind::cutShort:
            // With an entry name in the error the message can say which entry was cut; without one
            // it speaks of the archive as a whole.
            if (!error.entryName().isEmpty())
                return OperationError::unsupportedInput(
                    error.entryName() + QStringLiteral(" in ") + name +
                    QStringLiteral(" is cut short: the archive ends inside it."));
            return OperationError::unsupportedInput(name +
                                                    QStringLiteral(" is cut short: it ends before its last "
                                                                   "entry."));
        case TarError::Kind::damaged:
        case TarError::Kind::ioFailed:
            break;
    }
    return OperationError::unsupportedInput(name + QStringLiteral(" is damaged: ") + error.detail() + u'.');
}

}  // namespace

// ---- TAR create ----

ZINTU_OPERATION(TarCreateOperation){
    .id = QStringLiteral("archive.tar-create"),
    .title = QStringLiteral("Create TAR"),
    .icon = QStringLiteral("shippingbox"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("tar"), QStringLiteral("tar gz"), QStringLiteral("create tar"),
                 QStringLiteral("tarball")},
    .view = ZINTU_VIEW("TarCreateConfigView"),
};

// Gathers the whole list of entries first and then writes them in one pass. Files that cannot be
// read go to the failures, and the run is refused only when no entry was counted.
OperationResult TarCreateOperation::run(const InputList& inputs, TarCreateConfig& config,
                                        OperationContext& context) {
    context.throwIfCancelled();
    if (inputs.isEmpty()) throw OperationError::unsupportedInput(QStringLiteral("Nothing to archive."));
    const bool gzip = config.gzip;
    const ArchiveBuild::Placement placement = ArchiveBuild::placementFor(inputs, context);
    OutputWriter output(placement.folder, placement.stem, QStringLiteral("archive"),
                        gzip ? QStringLiteral("tar.gz") : QStringLiteral("tar"));

    QList<FileFailure> failures;
    qint64 totalBytes = 0;
    const QList<ArchiveInputEntry> entries = ArchiveBuild::gather(inputs, context, failures, totalBytes);
    Progress& progress = context.progress();

    // The archive streams straight into its compressor and its file: no whole TAR is kept anywhere.
    OutputSink file(output.file().handle(), output.path());
    std::unique_ptr<GzipWriter> compressor;
    // std::ref makes the compressor write into this very sink. A copy would gather bytes in a
    // buffer of its own, which the final flush would never see.
    if (gzip) compressor = std::make_unique<GzipWriter>(std::ref(file), QDateTime::currentSecsSinceEpoch());
    // Declared after the sink and the compressor because it writes into both by reference, so they
    // must outlive it.
    TarWriter tar([&](const char* bytes, qint64 count) {
        if (compressor)
            compressor->write(bytes, count);
        else
            file(bytes, count);
    });

    // The entry names given out so far, which uniqueEntryName needs to tell a repeated name from a
    // new one.
    QSet<QString> names;
    int count = 0;
    qint64 doneBytes = 0;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    for (const ArchiveInputEntry& entry : entries) {
        context.throwIfCancelled();
        TarHeaderFields fields;
        // Keeps the permission, set-id and sticky bits and drops the file type, which the typeflag
        // states instead: octal 100644 becomes 0644.
        fields.mode = entry.mode & 07777;
        fields.modified =
            entry.modified.isValid() ? entry.modified.toSecsSinceEpoch() : QDateTime::currentSecsSinceEpoch();
        switch (entry.kind) {
            case ArchiveInputEntry::Kind::folder:
                // A folder named twice is the same folder.
                if (names.contains(entry.name)) continue;
                fields.name = uniqueEntryName(entry.name, names);
                // The typeflags are those of the TAR format: 5 is a folder, 2 a symbolic link and
                // 0 a regular file.
                fields.typeflag = '5';
                tar.addHeader(fields);
                // Goes past the count at the end of the loop, so folders are not part of the
                // number in the summary, and inputs that yield only folders end in "Nothing to
                // archive."
                continue;
            case ArchiveInputEntry::Kind::link:
                fields.name = uniqueEntryName(entry.name, names);
                fields.typeflag = '2';
                fields.linkName = nameFromNative(entry.linkTarget);
                tar.addHeader(fields);
                break;
            case ArchiveInputEntry::Kind::file: {
                std::optional<ZipSourceFile> source;
                try {
                    // Opened before a name is taken or a header written, so a file that cannot be
                    // opened leaves no trace in the archive.
                    source.emplace(entry.path, !entry.insideFolder);
                } catch (const ZipSourceReadError& error) {
                    failures.append(ArchiveBuild::readFailure(entry.path, error.reason()));
                    continue;
                }
                fields.name = uniqueEntryName(entry.name, names);
                fields.typeflag = '0';
                fields.size = static_cast<quint64>(source->size);
                tar.addHeader(fields);
                // The header promised the size the file had when it was opened: a file that shrinks
                // meanwhile is filled up with zeros and reported, one that grows is cut there.
                QString problem;
                // Every round adds at least one byte and never more than remains, so the loop ends
                // exactly at the promised size. With full reads, a file of 2,500,000 bytes is
                // taken as 1,048,576, 1,048,576 and 402,848.
                for (qint64 offset = 0; offset < source->size;) {
                    context.throwIfCancelled();
                    const qint64 want = std::min<qint64>(kChunk, source->size - offset);
                    qint64 got = 0;
                    // After the first problem the file is not read again: got stays 0 and the rest
                    // of the entry is zeros. Stopping early instead would make the reader take the
                    // next header for file data.
                    if (problem.isEmpty()) {
                        try {
                            got = source->readAt(offset, buffer.data(), want);
                            if (got == 0)
                                problem = QStringLiteral("it got shorter while it was being archived");
                        } catch (const ZipSourceReadError& error) {
                            problem = error.reason();
                        }
                    }
                    if (got == 0) {
                        got = want;
                        std::memset(buffer.data(), 0, static_cast<size_t>(got));
                    }
                    tar.addData(buffer.constData(), got);
                    offset += got;
                    // The total was added up before the files were opened, so a file that grew
                    // since could carry the sum past it; hence the cap.
                    progress.setCompletedUnitCount(std::min(doneBytes + offset, totalBytes));
                }
                // TAR data fills whole blocks of 512 bytes, and the next header must start on a
                // block border. A file of 1,300 bytes takes three blocks, 1,536 bytes, of which
                // 236 are padding.
                tar.pad();
                doneBytes += source->size;
                if (!problem.isEmpty()) {
                    failures.append(ArchiveBuild::readFailure(entry.path, problem));
                    // The header is already written, so the filled-up entry stays in the archive,
                    // but it is reported rather than counted.
                    continue;
                }
                break;
            }
        }
        ++count;
        context.setStatus(QStringLiteral("Adding ") + fields.name + QStringLiteral("…"));
    }
    if (count == 0) throw OperationError::unsupportedInput(QStringLiteral("Nothing to archive."));
    // The order matters: the TAR's end marker still has to pass through the compressor, the
    // compressor's last data and trailer still have to reach the sink, and only after that does
    // the flush put everything into the file.
    tar.finish();
    if (compressor) {
        context.setStatus(QStringLiteral("Compressing…"));
        compressor->finish();
    }
    file.flush();
    const QString path = output.commit();

    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = QStringLiteral("Created ") + fileNameOf(path) + QStringLiteral(" (") +
                     ArchiveBuild::countText(count) + u')' + ArchiveBuild::failureNote(failures);
    result.failures = failures;
    return result;
}

// ---- TAR extract ----

namespace {

// True for "./" and "././", false for "./a". A name with no pieces, such as "/", needs the
// separate emptiness test because all_of is true for an empty list.
bool isCurrentFolder(const QString& name) {
    const QStringList pieces = name.split(u'/', Qt::SkipEmptyParts);
    return !pieces.isEmpty() && std::all_of(pieces.begin(), pieces.end(),
                                            [](const QString& piece) { return piece == QLatin1String("."); });
}

// A symbolic link put aside while the entries are read: where it goes, its target as the archive
// gives it, and the entry's name for a report. It is filled by position, so the order of the
// fields counts.
struct PendingLink {
    QStringList components;
    QString target;
    QString name;
};

}  // namespace

ZINTU_OPERATION(TarExtractOperation){
    .id = QStringLiteral("archive.tar-extract"),
    .title = QStringLiteral("Extract TAR"),
    .icon = QStringLiteral("arrow.up.bin"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("untar"), QStringLiteral("extract tar"), QStringLiteral("tar gz extract"),
                 QStringLiteral("open tarball")},
    // The other compressions a TAR comes in are accepted so that the person learns which one it is.
    .accepts = {.kinds = {{.nameEndings = {QStringLiteral(".tar"), QStringLiteral(".tar.gz"),
                                           QStringLiteral(".tgz"), QStringLiteral(".tar.bz2"),
                                           QStringLiteral(".tbz2"), QStringLiteral(".tar.xz"),
                                           QStringLiteral(".txz"), QStringLiteral(".tar.zst"),
                                           QStringLiteral(".tar.lz4"), QStringLiteral(".tar.z")}}}},
};

void TarExtractOperation::summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                                    const QStringList&) const {
    summarizeLeftOutEntries(result, leftOut);
}

// Works in three passes: files, folders and hard links as they are read, then symbolic links, then
// folder permissions. An entry that cannot be placed is left out and the rest goes on, but an
// unsafe path, a damaged stream or an overrun budget throws before the commit. Errors of the
// stream layers get their wording in the catch clauses.
FileResult TarExtractOperation::process(const InputFile& input, OperationContext& context) {
    const QString archivePath = input.path();
    const QString archiveName = fileNameOf(archivePath);
    const InputHandle archive(archivePath);
    Progress& progress = context.progress();
    // Progress counts archive bytes read, since the unpacked size of a compressed archive is not
    // known beforehand. At least 1, so that an empty file does not give a total of zero.
    progress.setTotalUnitCount(std::max<qint64>(archive.st.st_size, 1));

    // Compressed or not is told by the content, whatever the name says.
    FileByteStream file(archive.fd);
    const bool gzipped = looksGzipped(archive.fd);
    std::optional<GunzipStream> gunzip;
    ExpansionBudget budget(archive.st.st_size);
    std::optional<BudgetedStream> budgeted;
    // emplace returns the new decompressor, which reads the file, and the budget stream is laid
    // over it. Both are declared outside the branch because the reader keeps drawing on them until
    // the end.
    if (gzipped) budgeted.emplace(gunzip.emplace(file), budget);
    ByteStream& stream = gzipped ? static_cast<ByteStream&>(*budgeted) : file;
    TarReader reader(stream);

    FileResult made;
    QList<FileFailure>& leftOut = made.leftOut;
    QString firstReason;  // for an archive of which nothing could be extracted
    const auto leave = [&](const QString& entry, const QString& reason) {
        if (leftOut.isEmpty()) firstReason = reason;
        leftOut.append(leftOutEntry(archiveName, entry, reason));
    };
    try {
        // Read before anything is made, so that a file that is no archive at all leaves no folder.
        std::optional<TarEntry> entry = reader.next();
        OutputWriter output = makeExtractionFolder(context.outputFolderFor(input), archivePath);
        const ExtractionRoot root(output.temporaryPath(), output.path());
        // The entries written as regular files, which hard links may point at, each to where its
        // last copy went: a second file of one name is kept under a counter ("a (1).txt").
        QHash<QString, QStringList> files;
        QSet<QString> taken;  // every path made, so that a counted name takes none of them
        QHash<QString, qint64> lastCounter;
        QList<PendingLink> links;
        // Each folder with the mode its entry gave, kept until everything inside it has been made.
        QList<std::pair<QStringList, quint32>> folders;
        int count = 0;
        for (; entry; entry = reader.next()) {
            context.throwIfCancelled();
            progress.setCompletedUnitCount(file.position());
            // Neither counted nor reported, so an archive holding nothing but such entries ends as
            // empty.
            if (isSkippedEntryName(entry->name)) continue;
            // "./", which tar writes first for an archive made with "-C folder .", is the
            // extraction folder itself.
            if (entry->kind == TarEntry::Kind::folder && isCurrentFolder(entry->name)) continue;
            const auto safe = safeEntryComponents(entry->name);
            // An unsafe path ends the whole extraction, while a name that merely cannot be used,
            // tested next, costs only its own entry.
            if (!safe)
                throw OperationError::unsupportedInput(QStringLiteral("Unsafe path in archive: ") +
                                                       entry->name);
            const QStringList& components = *safe;
            if (const QString reason = unnameableReason(components); !reason.isEmpty()) {
                leave(entry->name, reason);
                continue;
            }
            const QString path = components.join(u'/');
            switch (entry->kind) {
                case TarEntry::Kind::folder: {
                    const int fd = root.openFolder(components, true);
                    if (fd < 0) {
                        // These three errors mean that something other than a folder stands at
                        // this place or on the way to it, so only this entry is left out. Any
                        // other error, such as a full disk, ends the extraction.
                        if (errno != ENOTDIR && errno != ELOOP && errno != EEXIST)
                            throw OperationError::writeFailed(root.placeOf(components), errnoText(errno));
                        leave(entry->name, QStringLiteral("a file of the same name is in the way"));
                        continue;
                    }
                    ::close(fd);
                    folders.append({components, entry->mode});
                    // A folder made is something extracted: an archive of empty folders is no
                    // empty archive.
                    ++count;
                    continue;
                }
                case TarEntry::Kind::file: {
                    const QStringList place =
                        files.contains(path)
                            ? countedEntryPlace(
                                  components, [&](const QString& name) { return taken.contains(name); },
                                  lastCounter)
                            : components;
                    // What the entries can really hold must fit: a plain archive holds no more than
                    // its own bytes, a compressed one no more than its budget.
                    const quint64 deliverable =
                        gzipped
                            ? static_cast<quint64>(budget.left())
                            : static_cast<quint64>(std::max<qint64>(archive.st.st_size - file.position(), 0));
                    // The size in a header is only a claim. If an entry says 5,000,000,000 bytes
                    // but a plain archive has 2,000 left, room is asked for 2,000, so a false size
                    // is not mistaken for a lack of disk space.
                    root.require(std::min(entry->size, deliverable), archiveName);
                    // What the archive's writer allowed, less the umask: never a set-id bit.
                    std::optional<ExtractionRoot::Entry> out = root.createEntry(place, entry->mode & 0777);
                    // The entry's data has not been read at this point; the loop simply goes on
                    // with reader.next().
                    if (!out) {
                        leave(entry->name, QStringLiteral("a folder or link of the same name is in the way"));
                        continue;
                    }
                    // Cancelling is tested for every piece, so a large file can be stopped midway.
                    reader.readData([&](const char* bytes, qint64 n) {
                        context.throwIfCancelled();
                        out->write(bytes, n);
                        progress.setCompletedUnitCount(file.position());
                    });
                    // The archive's modification time is set after the data, as each write would
                    // change it again. Only whole seconds are kept.
                    out->finish(timespec{entry->modified, 0});
                    // files goes by the name in the archive, taken by the place on disk. After two
                    // entries "a.txt", files has the one key "a.txt" leading to "a (1).txt", while
                    // taken holds both paths.
                    files.insert(path, place);
                    taken.insert(place.join(u'/'));
                    ++count;
                    context.setStatus(QStringLiteral("Extracting ") + entry->name + QStringLiteral("…"));
                    continue;
                }
                case TarEntry::Kind::hardLink: {
                    const auto named = safeEntryComponents(entry->linkName);
                    const auto target = named ? files.constFind(named->join(u'/')) : files.cend();
                    // Only files already written by this extraction are accepted as targets. A
                    // link to a later entry, to a folder or to anything else on the disk is left
                    // out.
                    if (target == files.cend()) {
                        leave(entry->name, QStringLiteral("it is a hard link to ") + entry->linkName +
                                               QStringLiteral(", which isn’t a file extracted before it"));
                        continue;
                    }
                    // The target's folder must be there already, as a file was written in it; the
                    // link's own folder may not have had an entry yet, so it is made when missing.
                    const int from = root.openFolder(target->mid(0, target->size() - 1), false);
                    const int to = root.openFolder(components.mid(0, components.size() - 1), true);
                    int error = 0;
                    if (from < 0 || to < 0) {
                        // Saved before the closes below, which may change errno.
                        error = errno;
                    } else {
                        const QByteArray leaf = nativeFromName(components.last());
                        ::unlinkat(to, leaf.constData(), 0);  // a file of the same name; never a folder
                        if (::linkat(from, nativeFromName(target->last()).constData(), to, leaf.constData(),
                                     0) != 0)
                            error = errno;
                    }
                    // Either folder may have failed to open while the other did not, so each is
                    // closed on its own, before the error can leave the case.
                    if (from >= 0) ::close(from);
                    if (to >= 0) ::close(to);
                    if (error != 0) {
                        leave(entry->name,
                              QStringLiteral("the hard link couldn’t be made (") + errnoText(error) + u')');
                        continue;
                    }
                    // Recorded like a file, so that a later hard link may point at this one. The
                    // iterator target must not be used after this insert, which can rearrange the
                    // hash.
                    files.insert(path, components);
                    taken.insert(path);
                    ++count;
                    continue;
                }
                case TarEntry::Kind::symlink:
                    // Made last: a link in the archive can then never stand in the way of a file it holds.
                    links.append({components, entry->linkName, entry->name});
                    continue;
                case TarEntry::Kind::device:
                    leave(entry->name, QStringLiteral("it is a device"));
                    continue;
                case TarEntry::Kind::fifo:
                    leave(entry->name, QStringLiteral("it is a named pipe"));
                    continue;
                case TarEntry::Kind::sparse:
                    leave(entry->name,
                          QStringLiteral("it is stored as a sparse file, which Zintu can’t unpack"));
                    continue;
                case TarEntry::Kind::other:
                    leave(entry->name, QStringLiteral("it is a kind of entry Zintu can’t unpack"));
                    continue;
            }
        }
        // A compressed archive is checked to its last byte: its end carries the gzip checksum.
        if (gzipped) reader.drain();

        // The names of all waiting links are gathered before the first is made, because
        // makeContainedSymlink is given the whole set, including links that do not exist yet.
        QSet<QString> linkNames;
        for (const PendingLink& link : links) linkNames.insert(link.components.join(u'/'));
        for (const PendingLink& link : links) {
            context.throwIfCancelled();
            if (root.makeContainedSymlink(link.target, link.components, linkNames))
                ++count;
            else
                leave(link.name, QStringLiteral("it is a link to ") + link.target +
                                     QStringLiteral(", outside the archive"));
        }
        // Folders get their own permissions last, the deepest first, so that one without write
        // or search permission did not stop what goes inside it.
        const mode_t umask = processUmask();
        // By depth, "a/b/c" comes before "a/b" and that before "a". The sort is stable, so for a
        // folder listed twice the mode of the later entry is applied last.
        std::stable_sort(folders.begin(), folders.end(),
                         [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
        for (const auto& [components, mode] : folders) root.setFolderMode(components, mode, umask);

        // Nothing made and nothing left out: the archive held no entries, or only ones passed over
        // without a report.
        if (count == 0 && leftOut.isEmpty())
            throw OperationError::unsupportedInput(QStringLiteral("Archive is empty."));
        // Something was left out and nothing made. For a lone device the text ends "wasn’t, as it
        // is a device.", so each reason passed to leave must read well after "as".
        if (count == 0)
            throw OperationError::unsupportedInput(
                QStringLiteral("Nothing in ") + archiveName + QStringLiteral(" could be extracted: ") +
                leftOut.first().item + QStringLiteral(" wasn’t, as ") + firstReason + u'.');
        // A plain archive is not read beyond what the reader needed, so the position may have
        // stopped short of the total.
        progress.setCompletedUnitCount(progress.totalUnitCount());
        made.outputs.append(OutputFile::primary(output.commit()));
        return made;
    } catch (const ExpansionError&) {
        throw expandsTooMuch(archiveName);
    } catch (const TarError& error) {
        // What is no TAR may be one in a compression that is not read here: say which.
        if (const QString compression = gzipped || error.kind() != TarError::Kind::notATar
                                            ? QString()
                                            : unreadCompression(archive.fd);
            !compression.isEmpty())
            throw OperationError::unsupportedInput(
                archiveName + QStringLiteral(" is compressed with ") + compression +
                QStringLiteral(
                    ", which Zintu can’t unpack: only plain and gzip-compressed TAR archives can be "
                    "extracted."));
        throw tarFailure(error, archiveName);
    } catch (const GzipError& error) {
        throw gzipFailure(error, archiveName, true);
    } catch (const ByteStreamError& error) {
        throw OperationError::readFailed(QUrl::fromLocalFile(archivePath), errnoText(error.error()));
    }
}

// ---- GZIP ----

ZINTU_OPERATION(GzipOperation){
    .id = QStringLiteral("archive.gzip"),
    .title = QStringLiteral("Gzip / Un-gzip"),
    .icon = QStringLiteral("archivebox"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("gzip"), QStringLiteral("gunzip"), QStringLiteral("gz"),
                 QStringLiteral("compress file")},
    .accepts = {.folders = false},
};

// The name decides the direction, unlike in TAR extraction, where the content does: an ending of
// "gz" in either case is decompressed, anything else compressed. A gzip file under another name is
// thus compressed once more.
FileResult GzipOperation::process(const InputFile& input, OperationContext& context) {
    const QString path = input.path();
    const QString name = fileNameOf(path);
    const InputHandle source(path);
    Progress& progress = context.progress();
    progress.setTotalUnitCount(std::max<qint64>(source.st.st_size, 1));
    FileByteStream in(source.fd);
    QByteArray buffer(kChunk, Qt::Uninitialized);
    const auto readFailure = [&](const ByteStreamError& error) {
        return OperationError::readFailed(QUrl::fromLocalFile(path), errnoText(error.error()));
    };

    if (OutputNaming::extension(name).toLower() == QLatin1String("gz")) {
        // "notes.txt.gz" gives the inner name "notes.txt", and so the stem "notes" and the
        // extension "txt". "notes.gz" leaves no inner extension and gets "bin".
        const QString inner = OutputNaming::stem(name);
        QString extension = OutputNaming::extension(inner);
        if (extension.isEmpty()) extension = QStringLiteral("bin");
        OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(inner), QStringLiteral("gz"),
                            extension);
        const int fd = output.file().handle();
        const QUrl outputUrl = QUrl::fromLocalFile(output.path());
        DiskRoomGuard room(output.temporaryPath());
        try {
            GunzipStream gunzip(in);
            ExpansionBudget budget(source.st.st_size);
            BudgetedStream content(gunzip, budget);
            // Runs until the stream reports its end. The checksum and length stand at the end of
            // gzip data, so a mismatch shows only after the content has been written, but still
            // before the commit.
            for (qint64 n; (n = content.read(buffer.data(), buffer.size())) > 0;) {
                context.throwIfCancelled();
                // Room is checked piece by piece, since the unpacked size is not known in advance.
                room.aboutToWrite(n, outputUrl);
                if (!writeFully(fd, buffer.constData(), n))
                    throw OperationError::writeFailed(outputUrl, errno);
                progress.setCompletedUnitCount(in.position());
            }
        } catch (const ExpansionError&) {
            throw expandsTooMuch(name);
        } catch (const GzipError& error) {
            throw gzipFailure(error, name, false);
        } catch (const ByteStreamError& error) {
            throw readFailure(error);
        }
        const QString made = output.commit();
        context.setStatus(QStringLiteral("Decompressed ") + name);
        return OutputFile::primary(made);
    }

    const QString extension = OutputNaming::extension(name);
    // The old extension is kept in front of the new one, so that decompressing can restore it:
    // "photo.jpg" gets "jpg.gz", while "README" gets only "gz".
    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(name), QStringLiteral("gz"),
                        extension.isEmpty() ? QStringLiteral("gz") : extension + QStringLiteral(".gz"));
    OutputSink sink(output.file().handle(), output.path());
    // The time handed over is the source's own modification time, where a new TAR hands over the
    // time of the run.
    GzipWriter gzip(std::ref(sink), source.st.st_mtim.tv_sec);
    try {
        for (qint64 n; (n = in.read(buffer.data(), buffer.size())) > 0;) {
            context.throwIfCancelled();
            gzip.write(buffer.constData(), n);
            progress.setCompletedUnitCount(in.position());
        }
    } catch (const ByteStreamError& error) {
        // Only read errors need wording here; a failed write already leaves the sink as an
        // OperationError and passes through.
        throw readFailure(error);
    }
    // finish() still sends the compressor's last bytes to the sink, so the flush has to come after
    // it and the commit after both.
    gzip.finish();
    sink.flush();
    const QString made = output.commit();
    context.setStatus(QStringLiteral("Compressed ") + name);
    return OutputFile::primary(made);
}

}  // namespace zintu
