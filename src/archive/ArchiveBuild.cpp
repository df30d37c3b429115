#include "archive/ArchiveBuild.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "platform/Bookmark.h"

#include <QFileInfo>

#include <sys/stat.h>

namespace zintu {

ArchiveBuild::Placement ArchiveBuild::placementFor(const InputList& inputs, const OperationContext& context) {
    const QList<ArchiveSource> sources = archiveSources(inputs);
    if (sources.isEmpty()) return {context.outputDirectory(), QStringLiteral("Archive")};
    const ArchiveSource& first = sources.first();
    QString stem = QStringLiteral("Archive");
    if (sources.size() == 1) {
        stem = first.isFolder ? QFileInfo(first.path).fileName()
                              : OutputNaming::stem(OutputNaming::stem(first.path));
        if (stem.isEmpty()) stem = QStringLiteral("Archive");  // the root folder
    }
    return {context.outputFolderFor(sourceAsInput(first)), stem};
}

ArchiveBuild::ArchiveBuild(const QString& folder, const QString& stem, const QString& suffix,
                           const QString& password, OperationContext& context)
    : m_context(context), m_password(password), m_output(folder, stem, suffix, QStringLiteral("zip")) {
    try {
        m_zip = std::make_unique<ZipWriter>(m_output.temporaryPath());
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
    }
}

void ArchiveBuild::addInputs(const InputList& inputs, const QString& verb) {
    m_verb = verb;
    // Gathered first, so that progress can follow the bytes of the whole run.
    QList<GatheredEntries> gathered;
    qint64 totalBytes = 0;
    for (const ArchiveSource& source : archiveSources(inputs)) {
        m_context.throwIfCancelled();
        const ScopedAccess access(source.input.path());
        gathered.append(gatherArchiveEntries(source));
        for (const GatheredEntries::Unreadable& item : gathered.last().unreadable)
            addFailure(item.path, item.reason);
        for (const ArchiveInputEntry& item : gathered.last().entries) {
            if (item.kind == ArchiveInputEntry::Kind::file) totalBytes += QFileInfo(item.path).size();
        }
    }
    m_context.progress().setTotalUnitCount(std::max<qint64>(totalBytes, 1));

    for (const GatheredEntries& source : gathered) {
        for (const ArchiveInputEntry& item : source.entries) {
            m_context.throwIfCancelled();
            addEntry(item, totalBytes);
        }
    }
}

void ArchiveBuild::addEntry(const ArchiveInputEntry& item, qint64 totalBytes) {
    const QDateTime modified = item.modified.isValid() ? item.modified : QDateTime::currentDateTime();
    // A file of the same name from another source keeps its content under a counter; a folder
    // named twice is the same folder.
    const bool folder = item.kind == ArchiveInputEntry::Kind::folder;
    if (folder && m_names.contains(item.name)) return;
    const QString name = uniqueEntryName(item.name, m_names);
    try {
        switch (item.kind) {
            case ArchiveInputEntry::Kind::folder:
                m_zip->addEntry(name, {}, {}, modified, item.mode);
                return;
            case ArchiveInputEntry::Kind::link:
                m_zip->addEntry(name, item.linkTarget, m_password, modified, item.mode);
                break;
            case ArchiveInputEntry::Kind::file: {
                Progress& progress = m_context.progress();
                const quint16 mode = static_cast<quint16>(S_IFREG | (item.mode & 07777));
                m_zip->addFile(
                    name, item.path, m_password, modified, mode,
                    [&](qint64 bytes) {
                        m_context.throwIfCancelled();
                        progress.setCompletedUnitCount(std::min(m_doneBytes + bytes, totalBytes));
                    },
                    !item.insideFolder);
                m_doneBytes += QFileInfo(item.path).size();
                break;
            }
        }
    } catch (const ZipSourceReadError& error) {
        m_names.remove(name);
        addFailure(item.path, error.reason());
        return;
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
    }
    ++m_count;
    m_context.setStatus(m_verb + name + QStringLiteral("…"));
}

void ArchiveBuild::addFailure(const QString& path, const QString& reason) {
    m_failures.append({QUuid::createUuid(), QFileInfo(path).fileName(),
                       OperationError::readFailed(QUrl::fromLocalFile(path), reason).userMessage()});
}

QString ArchiveBuild::countText() const {
    return QString::number(m_count) + (m_count == 1 ? QStringLiteral(" file") : QStringLiteral(" files"));
}

QString ArchiveBuild::failureNote() const {
    if (m_failures.isEmpty()) return {};
    QStringList names;
    for (qsizetype i = 0; i < std::min<qsizetype>(m_failures.size(), 3); ++i)
        names.append(m_failures[i].fileName);
    QString note = QStringLiteral(". ") + QString::number(m_failures.size()) +
                   QStringLiteral(" couldn’t be read: ") + names.join(QStringLiteral(", "));
    if (m_failures.size() > 3)
        note += QStringLiteral(", +") + QString::number(m_failures.size() - 3) + QStringLiteral(" more");
    return note + u'.';
}

QString ArchiveBuild::finish() {
    try {
        m_zip->finish();
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
    }
    return m_output.commit();
}

}  // namespace zintu
