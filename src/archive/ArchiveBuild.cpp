/*
 * Packs the sources behind a list of inputs into one ZIP. addInputs() gathers the entries of the
 * whole list first, which settles the progress total, and then hands them to the ZIP writer, which
 * calls back for names, progress, cancellation and results. Used names, failures and counts are
 * members, so names stay unique over several calls. finish() comes last and turns the temporary
 * into the named output. Errors of the ZIP writer leave as write failures on the output's path,
 * while a source that cannot be read is only noted and the packing goes on.
 */
#include "archive/ArchiveBuild.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "platform/Bookmark.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace zintu {

ArchiveBuild::Placement ArchiveBuild::placementFor(const InputList& inputs, const OperationContext& context) {
    // Only the paths matter here, so the statuses of the files in dropped folders are not
    // collected.
    const QList<ArchiveSource> sources = archiveSources(inputs, false);
    if (sources.isEmpty()) return {context.outputDirectory(), QStringLiteral("Archive")};
    const ArchiveSource& first = sources.first();
    QString stem = QStringLiteral("Archive");
    if (sources.size() == 1) {
        // A folder's name is taken whole, so a folder "v1.2" stays "v1.2".
        stem = first.isFolder ? fileNameOf(first.path) : OutputNaming::stem(OutputNaming::stem(first.path));
        if (stem.isEmpty()) stem = QStringLiteral("Archive");  // the root folder
    }
    // The input of a dropped folder may be a file inside it; converted, it stands for the folder
    // itself, and the archive lands beside the folder rather than in it.
    return {context.outputFolderFor(sourceAsInput(first)), stem};
}

ArchiveBuild::ArchiveBuild(const QString& folder, const QString& stem, const QString& suffix,
                           const QString& password, OperationContext& context)
    : m_context(context), m_password(password), m_output(folder, stem, suffix, QStringLiteral("zip")) {
    try {
        // m_output already exists at this point, as the writer needs its descriptor and temporary
        // path. If the writer throws, the members built so far are destroyed with the exception.
        m_zip = std::make_unique<ZipWriter>(m_output.duplicateDescriptor(), m_output.temporaryPath());
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
    }
}

QList<ArchiveInputEntry> ArchiveBuild::gather(const InputList& inputs, OperationContext& context,
                                              QList<FileFailure>& failures, qint64& totalBytes) {
    QList<ArchiveInputEntry> entries;
    totalBytes = 0;
    for (const ArchiveSource& source : archiveSources(inputs)) {
        context.throwIfCancelled();
        const ScopedAccess access(source.input.path());
        const GatheredEntries gathered = gatherArchiveEntries(source);
        for (const GatheredEntries::Unreadable& item : gathered.unreadable)
            failures.append(readFailure(item.path, item.reason));
        for (const ArchiveInputEntry& item : gathered.entries) totalBytes += item.size;
        entries += gathered.entries;
    }
    // Empty files and folders alone add up to 0; the total is then 1, so that a fraction of it can
    // still be formed.
    context.progress().setTotalUnitCount(std::max<qint64>(totalBytes, 1));
    return entries;
}

void ArchiveBuild::addInputs(const InputList& inputs, const QString& verb) {
    m_verb = verb;
    qint64 totalBytes = 0;
    const QList<ArchiveInputEntry> entries = gather(inputs, m_context, m_failures, totalBytes);

    std::vector<ZipWriter::Item> items;
    items.reserve(static_cast<size_t>(entries.size()));
    // One item is made for each entry, in the same order: the callbacks below receive an item's
    // index and use it to look up the entry.
    for (qsizetype i = 0; i < entries.size(); ++i) {
        const ArchiveInputEntry& entry = entries[i];
        ZipWriter::Item item;
        item.modified = entry.modified.isValid() ? entry.modified : QDateTime::currentDateTime();
        item.unixMode = entry.mode;
        switch (entry.kind) {
            case ArchiveInputEntry::Kind::folder:
                break;
            case ArchiveInputEntry::Kind::link:
                // A link's content is its target, so it is encrypted like a file's bytes.
                item.data = entry.linkTarget;
                item.password = m_password;
                break;
            case ArchiveInputEntry::Kind::file:
                item.path = entry.path;
                // A file handed in by itself may be a link and is followed. One met in a folder
                // was a regular file when listed; if a link has replaced it since, it must not
                // lead out of the folder.
                item.followLinks = !entry.insideFolder;
                item.sizeHint = entry.size;
                item.password = m_password;
                item.unixMode = static_cast<quint16>(S_IFREG | (entry.mode & 07777));
                break;
        }
        items.push_back(std::move(item));
    }

    // Entries are named in their turn, so that a file that could not be read leaves its name
    // to the next of the same name, as if they had been added one by one.
    std::vector<QString> names(items.size());
    m_names.reserve(m_names.size() + entries.size());
    Progress& progress = m_context.progress();
    ZipWriter::Callbacks callbacks;
    callbacks.checkCancel = [&] { m_context.throwIfCancelled(); };
    callbacks.name = [&](size_t index) -> std::optional<QString> {
        m_context.throwIfCancelled();
        const ArchiveInputEntry& entry = entries[static_cast<qsizetype>(index)];
        // A file of the same name from another source keeps its content under a counter; a folder
        // named twice is the same folder.
        if (entry.kind == ArchiveInputEntry::Kind::folder && m_names.contains(entry.name))
            return std::nullopt;
        // Kept by index because done() needs the name given, which may be "a (1).txt" where the
        // entry says "a.txt".
        names[index] = uniqueEntryName(entry.name, m_names);
        return names[index];
    };
    callbacks.progress = [&](size_t, qint64 bytes) {
        m_context.throwIfCancelled();
        // A file may have grown since it was gathered: with a total of 100 and 150 bytes reported,
        // 100 is shown.
        progress.setCompletedUnitCount(std::min(m_doneBytes + bytes, totalBytes));
    };
    callbacks.done = [&](size_t index, const ZipSourceReadError* error) {
        const ArchiveInputEntry& entry = entries[static_cast<qsizetype>(index)];
        if (error) {
            m_names.remove(names[index]);
            addFailure(entry.path, error->reason());
            // A failed file counts neither as packed nor towards the done bytes.
            return;
        }
        if (entry.kind == ArchiveInputEntry::Kind::folder) return;
        // The gathered size is added, not the bytes read, so the sum stays in step with the total.
        m_doneBytes += entry.size;
        ++m_count;
        m_context.setStatus(m_verb + names[index] + QStringLiteral("…"));
    };
    try {
        m_zip->addAll(items, callbacks);
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
    }
}

void ArchiveBuild::addFailure(const QString& path, const QString& reason) {
    m_failures.append(readFailure(path, reason));
}

FileFailure ArchiveBuild::readFailure(const QString& path, const QString& reason) {
    return {QUuid::createUuid(), fileNameOf(path),
            OperationError::readFailed(QUrl::fromLocalFile(path), reason).userMessage()};
}

QString ArchiveBuild::countText(int count) { return quantity(count, u"file"); }

// With five failures the note reads ". 5 couldn't be read: a, b, c, +2 more."; it begins with a
// full stop because it ends the sentence before it.
QString ArchiveBuild::failureNote(const QList<FileFailure>& failures) {
    if (failures.isEmpty()) return {};
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(failures.size(), 3); ++i)
        names.append(failures[i].fileName);
    QString note = QStringLiteral(". ") + QString::number(failures.size()) +
                   QStringLiteral(" couldn't be read: ") + names.join(QStringLiteral(", "));
    if (failures.size() > 3)
        note += QStringLiteral(", +") + QString::number(failures.size() - 3) + QStringLiteral(" more");
    return note + u'.';
}

QString ArchiveBuild::finish() {
    try {
        // If this throws, commit() is not reached and the output does not get its name.
        m_zip->finish();
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
    }
    return m_output.commit();
}

}  // namespace zintu
