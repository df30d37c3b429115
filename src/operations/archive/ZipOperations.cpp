/*
 * Packs files into a ZIP, unpacks a ZIP into a folder of its own, and lists a ZIP's entries in a
 * text file; reader errors become messages that name the archive and, where known, the entry.
 * Extraction first turns the entry list into a plan that settles every name conflict, so the
 * threads that write files need not compete for a path. What follows depends on its order: files
 * and folders in parallel, then links one at a time, then folder permissions, then the commit. The
 * threads share one expansion budget, one progress count and the record of the earliest failure.
 */
#include "operations/archive/ZipOperations.h"

#include "framework/ByteCount.h"
#include "framework/DisplayText.h"

#include "archive/ArchiveBuild.h"
#include "archive/ArchivePaths.h"
#include "archive/ZipReader.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputScope.h"
#include "framework/OutputWriter.h"
#include "framework/Parallel.h"

#include <QFileInfo>
#include <QLocale>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

namespace zintu {

namespace {

// Feeds the unsupportedMethod message in zipFailure. A number without a case is shown as it is, so
// 1 reads "method 1".
QString methodName(int method) {
    switch (method) {
        case 9:
            return QStringLiteral("Deflate64");
        case 12:
            return QStringLiteral("BZip2");
        case 14:
            return QStringLiteral("LZMA");
        case 93:
            return QStringLiteral("Zstandard");
        case 95:
            return QStringLiteral("XZ");
        case 98:
            return QStringLiteral("PPMd");
        default:
            return QStringLiteral("method ") + QString::number(method);
    }
}

QString errnoText() { return QString::fromLocal8Bit(std::strerror(errno)); }

// A run from the command line cannot ask for the password: the window can.
OperationError passwordNeeded(const QString& archive, bool headless) {
    return OperationError::unsupportedInput(
        headless ? archive + QStringLiteral(" needs a password: open it in the window.")
                 : archive + QStringLiteral(" is password-protected — enter its password."));
}

}  // namespace

// Works in two stages: the kind decides first, and only a corrupt archive goes on to the detail,
// which picks the wording. The headless flag matters to the password message alone, as a command
// line run has to be sent to the window.
OperationError zipFailure(const ZipError& error, const QString& archivePath, bool headless) {
    const QString archive = fileNameOf(archivePath);
    const QString entry = error.entryName();
    switch (error.kind()) {
        case ZipError::Kind::notAZip:
            return OperationError::unsupportedInput(archive + QStringLiteral(" is not a ZIP archive."));
        case ZipError::Kind::needsPassword:
            return passwordNeeded(archive, headless);
        case ZipError::Kind::wrongPassword:
            return OperationError::unsupportedInput(QStringLiteral("Wrong password for ") + archive + u'.');
        case ZipError::Kind::ioFailed:
            return OperationError::readFailed(QUrl::fromLocalFile(archivePath), error.message());
        // The one kind that leaves this switch without returning; its detail is looked at next,
        // and a detail of none ends in the general "is damaged" message at the bottom.
        case ZipError::Kind::corrupt:
            break;
    }
    switch (error.detail()) {
        case ZipError::Detail::unsupportedMethod:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive + QStringLiteral(" is compressed with ") +
                methodName(error.method()) + QStringLiteral(", which Zintu can't unpack."));
        case ZipError::Detail::legacyEncryption:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive +
                QStringLiteral(" uses the old ZIP encryption, which isn't safe; only AES-encrypted archives "
                               "can be opened."));
        case ZipError::Detail::oversized:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive +
                QStringLiteral(" unpacks to more than the archive says it holds."));
        case ZipError::Detail::crcMismatch:
            return OperationError::unsupportedInput(
                entry + QStringLiteral(" in ") + archive +
                QStringLiteral(" is damaged: its checksum doesn't match."));
        case ZipError::Detail::cutShort:
            return OperationError::unsupportedInput(entry + QStringLiteral(" in ") + archive +
                                                    QStringLiteral(" is damaged: it's shorter than the "
                                                                   "archive says."));
        case ZipError::Detail::expandsTooMuch:
            return expandsTooMuch(archive);
        case ZipError::Detail::none:
            break;
    }
    return OperationError::unsupportedInput(archive + QStringLiteral(" is damaged and can't be read."));
}

// ---- ZIP create ----

ZINTU_OPERATION(ZipCreateOperation){
    .id = QStringLiteral("archive.zip-create"),
    .title = QStringLiteral("Create ZIP"),
    .icon = QStringLiteral("doc.zipper"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("zip"), QStringLiteral("compress"), QStringLiteral("create zip"),
                 QStringLiteral("make archive")},
};

OperationResult ZipCreateOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    // Checked before placementFor, which derives the folder and name from the inputs and so needs
    // at least one.
    if (inputs.isEmpty()) throw OperationError::unsupportedInput(QStringLiteral("Nothing to compress."));
    const ArchiveBuild::Placement placement = ArchiveBuild::placementFor(inputs, context);
    ArchiveBuild build(placement.folder, placement.stem, QStringLiteral("archive"), {}, context);
    build.addInputs(inputs, QStringLiteral("Zipping "));
    // Inputs can be given and still add nothing to the build, so the count is checked again before
    // finish makes the archive.
    if (build.count() == 0) throw OperationError::unsupportedInput(QStringLiteral("Nothing to compress."));
    const QString path = build.finish();
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    // A partly successful run still returns a result: the inputs that failed are mentioned in the
    // summary and listed in failures, beside the archive holding the rest.
    result.summary = QStringLiteral("Created ") + fileNameOf(path) + QStringLiteral(" (") +
                     build.countText() + u')' + build.failureNote();
    result.failures = build.failures();
    return result;
}

// ---- ZIP extract ----

ZINTU_OPERATION(ZipExtractOperation){
    .id = QStringLiteral("archive.zip-extract"),
    .title = QStringLiteral("Extract ZIP"),
    .icon = QStringLiteral("arrow.up.bin"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("unzip"), QStringLiteral("extract zip"), QStringLiteral("decompress zip"),
                 QStringLiteral("open zip"), QStringLiteral("decrypt zip")},
    .accepts = {.kinds = {{.nameEndings = {QStringLiteral(".zip")}}}},
    .view = ZINTU_VIEW("ZipExtractConfigView"),
};

namespace {

// Decides which phase of process writes an entry: folders and files go to the threads, links wait
// until those are done.
enum class ItemKind { folder, file, link };

// Where one entry goes. The pointer refers into the entry list given to planExtraction, so that
// list must outlive the plan and stay unchanged. The components are the place to write to, which
// after a renaming differs from the entry's own name.
struct PlannedEntry {
    const ZipFileEntry* entry;
    QStringList components;
    ItemKind kind;
};

QString kindName(ItemKind kind) {
    switch (kind) {
        case ItemKind::folder:
            return QStringLiteral("folder");
        case ItemKind::link:
            return QStringLiteral("link");
        case ItemKind::file:
            break;
    }
    return QStringLiteral("file");
}

// The entries as they will be written: every name checked before anything is written, each path
// one kind. An entry that needs a folder where another entry is a file or link (or the other way
// round) is left out with its reason; a second file of the same name keeps its content under a
// counter ("a (1).txt"), clear of every name the archive holds.
QList<PlannedEntry> planExtraction(const QList<ZipFileEntry>& entries,
                                   QList<std::pair<QString, QString>>& leftOut) {
    // Every name the archive holds, and every path taken so far: a renamed file takes neither.
    QSet<QString> used;
    // A pass of its own, so that a renamed copy also avoids names that come later. With "a.txt",
    // "a.txt" and "a (1).txt" in that order, the second becomes "a (2).txt", because the third
    // already owns "a (1).txt". Unsafe names are passed over here and dealt with in the loop
    // below.
    for (const ZipFileEntry& entry : entries) {
        if (const auto components = safeEntryComponents(entry.name)) used.insert(components->join(u'/'));
    }
    QHash<QString, qint64> lastCounter;  // so that many copies of one name cost no more than one each
    QHash<QString, ItemKind> taken;
    QList<PlannedEntry> plan;
    for (const ZipFileEntry& entry : entries) {
        // Comes before the safety check, so a skipped entry cannot fail the archive by its name.
        // It is not reported as left out either.
        if (isSkippedEntryName(entry.name)) continue;
        const auto safe = safeEntryComponents(entry.name);
        // An unsafe name fails the whole archive, while a conflict costs only its entry. Planning
        // runs before the output folder is made, so nothing has been written yet.
        if (!safe)
            throw OperationError::unsupportedInput(QStringLiteral("Unsafe path in archive: ") + entry.name);
        QStringList components = *safe;
        // The directory flag is asked first and wins over a symlink mark; whatever is neither
        // counts as a file.
        const ItemKind kind = entry.isDirectory   ? ItemKind::folder
                              : entry.isSymlink() ? ItemKind::link
                                                  : ItemKind::file;
        // An empty string means no objection so far. Once a reason is set, the checks below are
        // passed over and the first reason is the one reported.
        QString conflict = unnameableReason(components);
        // Looks at each parent from the top down: for "a/b/c.txt" first "a", then "a/b". A parent
        // nobody has taken yet is no conflict, as it is recorded as a folder once the entry is
        // accepted.
        for (qsizetype i = 1; i < components.size() && conflict.isEmpty(); ++i) {
            const QString parent = components.mid(0, i).join(u'/');
            const auto it = taken.constFind(parent);
            if (it != taken.cend() && *it != ItemKind::folder)
                conflict = QStringLiteral("the archive also has a ") + kindName(*it) +
                           QStringLiteral(" named ") + parent;
        }
        QString path = components.join(u'/');
        if (const auto it = taken.constFind(path); conflict.isEmpty() && it != taken.cend()) {
            if (kind == ItemKind::folder && *it == ItemKind::folder) {
                // A folder may be listed twice, or be known already from the path of a file inside
                // it. The entry still joins the plan, because it may carry permissions to apply at
                // the end.
                plan.append({&entry, components, kind});
                continue;
            }
            // Links count here as files do: when a file and a link share a name, both are kept and
            // the later one is renamed.
            if (kind != ItemKind::folder && *it != ItemKind::folder) {
                // Keyed by the name before renaming and updated through the reference: once "a
                // (1).txt" has been given out, the next "a.txt" starts its search at 2 instead of
                // trying 1 again.
                qint64& counter = lastCounter[path];
                const QString renamed = OutputNaming::firstFree(
                    path, [&](const QString& name) { return used.contains(name) || taken.contains(name); },
                    OutputNaming::Counted::entryPath, counter + 1, &counter);
                // Only the last part can have changed. For "docs/a (1).txt" the text after the
                // slash is taken; without a slash lastIndexOf gives -1, so mid starts at 0 and
                // takes the whole name.
                components.last() = renamed.mid(renamed.lastIndexOf(u'/') + 1);
                path = renamed;
            } else {
                // One of the two is a folder and the other is not, and renaming a folder would
                // separate it from its contents. After "docs/a.txt", for example, a file named
                // "docs" ends up here.
                conflict = QStringLiteral("the archive also has a ") + kindName(*it) +
                           QStringLiteral(" named ") + path;
            }
        }
        if (!conflict.isEmpty()) {
            // An entry left out claims no path, so it cannot cause a conflict for those after it.
            // The reasons worded here are clauses without a capital or full stop, because process
            // builds them into a sentence.
            leftOut.append({entry.name, conflict});
            continue;
        }
        // Parents are recorded even if the archive has no entry for them, so a later file or link
        // of that name is caught. The checks above have shown that each is either free or already
        // a folder.
        for (qsizetype i = 1; i < components.size(); ++i)
            taken.insert(components.mid(0, i).join(u'/'), ItemKind::folder);
        taken.insert(path, kind);
        used.insert(path);
        plan.append({&entry, components, kind});
    }
    return plan;
}

}  // namespace

void ZipExtractOperation::summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                                    const QStringList&) const {
    summarizeLeftOutEntries(result, leftOut);
}

// Writes everything under the output's temporary path and commits as the last step, so an
// exception on the way means there is no commit. Entries that cannot be placed are gathered in
// leftOut and returned with the folder; reader errors are translated in the catch at the end.
FileResult ZipExtractOperation::process(const InputFile& input, const ZipExtractConfig& config,
                                        OperationContext& context) {
    const QString archivePath = input.path();
    const QString archiveName = fileNameOf(archivePath);
    const QString password = config.password;
    QList<std::pair<QString, QString>> leftOut;  // entry name, reason
    const auto leave = [&](const ZipFileEntry& entry, const QString& reason) {
        leftOut.append({entry.name, reason});
    };
    try {
        const ZipFileSource source(archivePath);
        const QList<ZipFileEntry> entries = readZipEntries(source);
        // Asked before planning, so one encrypted entry among many stops the run while nothing has
        // been written.
        for (const ZipFileEntry& entry : entries) {
            if (entry.isEncrypted && password.isEmpty())
                throw passwordNeeded(archiveName, context.isHeadless());
        }

        // Links come last: a link in the archive can then never stand in the way of a file it holds.
        const QList<PlannedEntry> plan = planExtraction(entries, leftOut);
        // Complete before the first link is made, so each makeContainedSymlink call also gets the
        // names of links still to come.
        QSet<QString> linkNames;
        for (const PlannedEntry& item : plan) {
            if (item.kind == ItemKind::link) linkNames.insert(item.components.join(u'/'));
        }

        // What the entries say they hold must fit before anything is written.
        quint64 declaredBytes = 0;
        for (const PlannedEntry& item : plan) {
            // The addition stops at the largest value instead of wrapping. With the sum 10 below
            // the maximum and a size of 50, only 10 is added; a wrapped sum of 39 would pass the
            // space check below. Links are left out of the sum, as their text is limited
            // separately.
            if (item.kind == ItemKind::file)
                declaredBytes += std::min(item.entry->uncompressedSize, ~quint64(0) - declaredBytes);
        }
        OutputWriter output = makeExtractionFolder(context.outputFolderFor(input), archivePath);
        // Files are written below the temporary path; the final path is passed along with it, as
        // the two differ until the commit.
        const ExtractionRoot root(output.temporaryPath(), output.path());
        root.require(declaredBytes, archiveName);

        quint64 totalBytes = 0;
        for (const PlannedEntry& item : plan) totalBytes += item.entry->compressedSize;
        Progress& progress = context.progress();
        // An archive of nothing but folders and empty files can sum to 0; the minimum of 1 keeps
        // the total above zero.
        progress.setTotalUnitCount(static_cast<qint64>(std::max<quint64>(totalBytes, 1)));
        // One budget for the whole archive, based on the size of the archive file. The threads and
        // later the links all draw on it, so it must not be replaced by one per entry.
        ExpansionBudget budget(source.size());

        // Folders and files are independent of each other (a file makes its own folders), so
        // they are extracted on several threads. The first failure in the plan's order is the
        // one reported, as if they had gone one by one: nothing after it starts.
        QList<const PlannedEntry*> work;
        // Folders are in both lists: in work to be created, and here to get their permissions at
        // the end. The pointers refer into plan, which is const and outlives them.
        QList<const PlannedEntry*> folders;
        for (const PlannedEntry& item : plan) {
            if (item.kind != ItemKind::link) work.append(&item);
            if (item.kind == ItemKind::folder) folders.append(&item);
        }
        // Guards failedAt and failure, which the threads read and change together.
        std::mutex failureLock;
        // One past the last index stands for "no failure yet", so the test for later items holds
        // none of them back.
        qsizetype failedAt = work.size();
        std::exception_ptr failure;
        // Runs on several threads at once. What belongs to one entry is local to the call; the
        // root, source, progress and budget are shared. Failure and cancellation both leave it as
        // exceptions.
        const auto extractOne = [&](const PlannedEntry& item) {
            context.throwIfCancelled();
            const ZipFileEntry* entry = item.entry;
            const QStringList& components = item.components;
            if (item.kind == ItemKind::folder) {
                // Opened so that the folder exists even if nothing goes inside it; a file on
                // another thread may have made it already. The descriptor has no further use and
                // must be closed here. Permissions wait until the end.
                const int fd = root.openFolder(components, true);
                if (fd < 0) throw OperationError::writeFailed(root.placeOf(components), errnoText());
                ::close(fd);
                return;
            }
            // What the archive's writer allowed, less the umask (which the kernel takes off): an
            // executable stays one, a private file stays private, set-id bits are never given.
            const mode_t mode = entry->hasPermissions() ? (entry->unixMode & 0777) : 0666;
            // A stored mode of 04755 is requested as 0755. An entry without permissions asks for
            // 0666, which a umask of 022 turns into 0644.
            std::optional<ExtractionRoot::Entry> out = root.createEntry(components, mode);
            // The plan gave every file a place of its own.
            if (!out) throw OperationError::writeFailed(root.placeOf(components), errnoText());
            // Progress inside a large entry, estimated from its content against its declared size.
            const double ratio = entry->uncompressedSize > 0
                                     ? static_cast<double>(entry->compressedSize) /
                                           static_cast<double>(entry->uncompressedSize)
                                     : 0.0;
            qint64 entryOutput = 0;
            qint64 counted = 0;
            // The -1 stands where links pass their limit of 4096, as a file's content may be of
            // any length the budget allows. The cancel callback lets a long entry stop partway.
            extractZipEntry(
                *entry, password, source,
                [&](const char* bytes, qint64 n) {
                    entryOutput += n;
                    // An entry of 400 compressed and 1000 declared bytes has a ratio of 0.4, so
                    // 500 bytes written count as 200. The cap holds the estimate at 400 if more
                    // content comes out than was declared.
                    const qint64 estimate = std::min(static_cast<qint64>(entryOutput * ratio),
                                                     static_cast<qint64>(entry->compressedSize));
                    // Only the increase is reported: small chunks can round down to the same
                    // estimate, and adding the estimate itself would count earlier bytes again.
                    if (estimate > counted) {
                        progress.addCompletedUnitCount(estimate - counted);
                        counted = estimate;
                    }
                    out->write(bytes, n);
                },
                -1, [&] { context.throwIfCancelled(); }, &budget);
            out->finish(timespec{entry->modified.toSecsSinceEpoch(), 0});
            // Adds what the estimate had not reached, so that each finished entry counts for
            // exactly its compressed size. An entry with a declared size of 0 is counted entirely
            // here.
            progress.addCompletedUnitCount(static_cast<qint64>(entry->compressedSize) - counted);
            context.setStatus(QStringLiteral("Extracting ") + entry->name + QStringLiteral("…"));
        };
        parallel::forEach(work.size(), [&](qsizetype index) {
            {
                // The lock covers the comparison alone; holding it during extraction would make
                // the threads take turns.
                const std::lock_guard guard(failureLock);
                // Items before the failed one still run, as one of them may fail too and must then
                // be the one reported. If item 7 fails first, item 9 no longer starts but item 4
                // does; should 4 fail, its error replaces that of 7.
                if (index > failedAt) return;
            }
            // Exceptions are kept here rather than passed on to forEach, so that the choice of
            // which one to report stays with this code.
            try {
                extractOne(*work[index]);
            } catch (...) {
                const std::lock_guard guard(failureLock);
                if (index < failedAt) {
                    failedAt = index;
                    failure = std::current_exception();
                }
            }
        });
        // Rethrown inside the outer try, so a ZipError from a thread is translated by the same
        // catch as one raised here.
        if (failure) std::rethrow_exception(failure);
        // With no failure, every file and folder in work has been written; links are added one by
        // one as they succeed.
        int count = static_cast<int>(work.size());
        for (const PlannedEntry& item : plan) {
            if (item.kind != ItemKind::link) continue;
            context.throwIfCancelled();
            // A link's text is a path: anything longer than the system takes is refused.
            QByteArray text;
            try {
                // No cancel callback is passed, since a link's text is at most 4096 bytes and
                // cancellation is checked between links.
                extractZipEntry(
                    *item.entry, password, source,
                    [&](const char* bytes, qint64 n) { text.append(bytes, n); }, 4096, {}, &budget);
            } catch (const ZipError& error) {
                // Only an oversized text costs just the link. Any other error, such as a wrong
                // password or a checksum mismatch, fails the whole archive.
                if (error.kind() != ZipError::Kind::corrupt || error.detail() != ZipError::Detail::oversized)
                    throw;
                leave(*item.entry, QStringLiteral("it is a link whose target is too long"));
                continue;
            }
            const QString target = QString::fromUtf8(text);
            // A refusal leaves out this link and the loop goes on; the archive fails only if
            // nothing at all could be written.
            if (root.makeContainedSymlink(target, item.components, linkNames))
                ++count;
            else
                leave(*item.entry,
                      QStringLiteral("it is a link to ") + target + QStringLiteral(", outside the archive"));
        }
        // Folders get their own permissions last, the deepest first, so that one without write
        // or search permission did not stop what goes inside it.
        const mode_t umask = processUmask();
        // "a/b" has two components and comes before "a" with one: were "a" closed first, "a/b"
        // could no longer be reached. The sort is stable, so a folder listed twice ends with the
        // permissions of its later entry.
        std::stable_sort(folders.begin(), folders.end(), [](const PlannedEntry* a, const PlannedEntry* b) {
            return a->components.size() > b->components.size();
        });
        for (const PlannedEntry* item : folders) {
            // The umask is passed along because the kernel applies it when something is created,
            // not when the mode of an existing folder is changed. Folders without stored
            // permissions stay as they were created.
            if (item->entry->hasPermissions())
                root.setFolderMode(item->components, item->entry->unixMode, umask);
        }

        // Reached when the archive has no entries or only skipped ones; with anything in leftOut,
        // the next check gives a reason instead.
        if (count == 0 && leftOut.isEmpty())
            throw OperationError::unsupportedInput(QStringLiteral("Archive is empty."));
        if (count == 0) {
            // Say what the archive holds, since none of it could be written.
            const auto& [name, reason] = leftOut.first();
            QString what = QStringLiteral("Nothing in ") + archiveName +
                           QStringLiteral(" could be extracted. The first entry, ") + name +
                           QStringLiteral(", wasn't, as ");
            // With a single entry the sentence reads "x.zip holds only a, and it is a link to
            // ...", rather than speaking of a first entry among several.
            if (leftOut.size() == 1)
                what = archiveName + QStringLiteral(" holds only ") + name + QStringLiteral(", and ");
            throw OperationError::unsupportedInput(what + reason + u'.');
        }
        // Nothing may be written through root after this. The entries left out travel with the
        // result, for summarize to report.
        FileResult made = OutputFile::primary(output.commit());
        for (const auto& [name, reason] : leftOut)
            made.leftOut.append(leftOutEntry(archiveName, name, reason));
        return made;
    } catch (const ZipError& error) {
        throw zipFailure(error, archivePath, context.isHeadless());
    }
}

// ---- ZIP inspect ----

ZINTU_OPERATION(ZipInspectOperation){
    .id = QStringLiteral("archive.zip-inspect"),
    .title = QStringLiteral("Inspect ZIP"),
    .icon = QStringLiteral("list.bullet.rectangle"),
    .category = OperationCategory::archive,
    .keywords = {QStringLiteral("zip contents"), QStringLiteral("list zip"),
                 QStringLiteral("inspect archive"), QStringLiteral("peek zip")},
    .accepts = {.kinds = {{.nameEndings = {QStringLiteral(".zip")}}}},
};

// Reads the entry list without unpacking content, so an encrypted archive can be listed without a
// password, and the sizes shown are those the archive declares.
FileResult ZipInspectOperation::process(const InputFile& input, OperationContext& context) {
    const QString archivePath = input.path();
    QList<ZipFileEntry> entries;
    try {
        // The source is a temporary that lives until this statement ends; afterwards only the
        // names, sizes and flags in the entries are used.
        entries = readZipEntries(ZipFileSource(archivePath));
    } catch (const ZipError& error) {
        throw zipFailure(error, archivePath);
    }
    context.throwIfCancelled();

    const QString rule = QString(60, QChar(0x2500));
    // Names as the command line writes them: an entry's name that is not UTF-8 (a Unix tool stores
    // the bytes it had) shows each such byte as \xNN, and one holding a line break stays on its line.
    QStringList lines{QStringLiteral("Contents of ") + escapedForTerminal(fileNameOf(archivePath)), rule,
                      QStringLiteral("Size        Compressed  Name")};
    quint64 totalSize = 0;
    quint64 totalCompressed = 0;
    int aes = 0;
    int legacy = 0;
    qsizetype folders = 0;
    for (const ZipFileEntry& entry : entries) {
        if (entry.isDirectory) {
            ++folders;
            continue;
        }
        totalSize += entry.uncompressedSize;
        totalCompressed += entry.compressedSize;
        // The two kinds are counted apart and added up in the summary, which relies on an entry
        // being one or the other, not both.
        if (entry.isEncrypted) ++aes;
        if (entry.isLegacyEncrypted()) ++legacy;
        // The last argument also cuts longer text, so each column is exactly 12 characters wide,
        // as in the heading above the list.
        auto column = [](quint64 bytes) {
            return formatByteCount(qint64(bytes)).leftJustified(12, u' ', true);
        };
        const bool locked = entry.isEncrypted || entry.isLegacyEncrypted();
        lines.append(column(entry.uncompressedSize) + column(entry.compressedSize) +
                     (locked ? QStringLiteral("🔒 ") : QString()) + escapedForTerminal(entry.name));
    }
    lines.append(rule);
    // The count is of the lines above it; folder entries, which have no line, are named apart.
    QString summary = quantity(entries.size() - folders, u"entry", u"entries");
    if (folders > 0) summary += QStringLiteral(", ") + quantity(folders, u"folder");
    summary += QStringLiteral(" · ") + formatByteCount(qint64(totalSize)) + QStringLiteral(" → ") +
               formatByteCount(qint64(totalCompressed));
    // Stored entries and encryption can make an archive larger than what it holds.
    if (totalSize > 0) {
        // Taken over the whole archive and rounded toward zero: 1000 bytes packed into 250 give
        // "75% smaller", 1000 into 999 give "0% smaller", and 1000 into 1250 give "25% larger".
        const double ratio = static_cast<double>(totalCompressed) / static_cast<double>(totalSize);
        if (ratio <= 1.0) {
            summary += QStringLiteral(" (") +
                       QString::number(static_cast<int>(std::trunc(100.0 - ratio * 100.0))) +
                       QStringLiteral("% smaller)");
        } else {
            // A 64-bit number, because a few bytes of content with much overhead can give a very
            // large percentage; the other branch stays between 0 and 100.
            summary += QStringLiteral(" (") +
                       QString::number(static_cast<qint64>(std::trunc(ratio * 100.0 - 100.0))) +
                       QStringLiteral("% larger)");
        }
    }
    if (aes + legacy > 0) {
        summary += QStringLiteral(" · 🔒 ") + QString::number(aes + legacy) + QStringLiteral(" encrypted (");
        // The numbers are split only when both kinds occur, as in "3 encrypted (2 AES, 1 old ZIP
        // encryption)"; otherwise the total already says it.
        if (legacy == 0)
            summary += QStringLiteral("AES)");
        else if (aes == 0)
            summary += QStringLiteral("old ZIP encryption)");
        else
            summary += QString::number(aes) + QStringLiteral(" AES, ") + QString::number(legacy) +
                       QStringLiteral(" old ZIP encryption)");
    }
    lines.append(summary);

    // Made only once the text is complete, so an unreadable archive or a cancelled run ends before
    // any output is begun.
    OutputWriter output(context.outputFolderFor(input), OutputNaming::stem(archivePath),
                        QStringLiteral("contents"), QStringLiteral("txt"));
    const QByteArray text = lines.join(u'\n').toUtf8();
    output.write(text);
    return OutputFile::primary(output.commit());
}

}  // namespace zintu
