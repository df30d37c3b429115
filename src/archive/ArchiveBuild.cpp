#include "archive/ArchiveBuild.h"

#include "framework/OperationError.h"
#include "platform/Bookmark.h"

#include <QFileInfo>

namespace zintu {

ArchiveBuild::ArchiveBuild(const QString& folder, const QString& stem, const QString& suffix,
                           const QString& password, OperationContext& context)
    : m_context(context), m_password(password), m_output(folder, stem, suffix, QStringLiteral("zip")) {
    try {
        m_zip = std::make_unique<ZipWriter>(m_output.temporaryPath());
    } catch (const ZipError& error) {
        throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
    }
}

void ArchiveBuild::addInputs(const InputList& inputs, const std::function<quint16(const QString&)>& mode,
                             const QString& verb) {
    // Gathered first, so that progress can follow the bytes of the whole run.
    QList<QList<ArchiveInputEntry>> gathered;
    qint64 totalBytes = 0;
    for (const InputFile& input : inputs) {
        m_context.throwIfCancelled();
        const ScopedAccess access(input.path());
        gathered.append(gatherArchiveEntries(input));
        for (const ArchiveInputEntry& item : gathered.last()) totalBytes += QFileInfo(item.path).size();
    }
    Progress& progress = m_context.progress();
    progress.setTotalUnitCount(std::max<qint64>(totalBytes, 1));

    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs[i];
        m_context.throwIfCancelled();
        const ScopedAccess access(input.path());
        if (input.isDirectory && gathered[i].isEmpty() && !QFileInfo(input.path()).isReadable()) {
            m_failures.append(
                {QUuid::createUuid(), input.fileName(),
                 OperationError::readFailed(input.url, QStringLiteral("unreadable folder")).userMessage()});
            continue;
        }
        for (const ArchiveInputEntry& item : gathered[i]) {
            m_context.throwIfCancelled();
            const QFileInfo info(item.path);
            const QDateTime modified =
                info.lastModified().isValid() ? info.lastModified() : QDateTime::currentDateTime();
            const QString name = uniqueEntryName(item.name, m_names);
            try {
                m_zip->addFile(name, item.path, m_password, modified, mode(item.path), [&](qint64 bytes) {
                    m_context.throwIfCancelled();
                    progress.setCompletedUnitCount(std::min(m_doneBytes + bytes, totalBytes));
                });
            } catch (const ZipSourceReadError& error) {
                m_names.remove(name);
                m_failures.append({QUuid::createUuid(), info.fileName(),
                                   OperationError::readFailed(QUrl::fromLocalFile(item.path), error.reason())
                                       .userMessage()});
                continue;
            } catch (const ZipError& error) {
                throw OperationError::writeFailed(QUrl::fromLocalFile(m_output.path()), error.message());
            }
            m_doneBytes += info.size();
            ++m_count;
            m_context.setStatus(verb + name + QStringLiteral("…"));
        }
    }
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
