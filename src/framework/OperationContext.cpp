#include "framework/OperationContext.h"

#include "framework/OperationError.h"
#include "framework/OutputFolder.h"

namespace zintu {

OperationContext::OperationContext(qint64 totalUnitCount, const QString& outputDirectory)
    : m_run(std::make_shared<Run>()) {
    m_run->progress = std::make_shared<Progress>(totalUnitCount);
    m_run->outputDirectory = outputDirectory;
    m_run->runID = QUuid::createUuid();
    m_progress = m_run->progress;
}

void OperationContext::setStatus(const QString& status) {
    QMutexLocker lock(&m_run->statusLock);
    m_run->status = status;
}

QString OperationContext::status() const {
    QMutexLocker lock(&m_run->statusLock);
    return m_run->status;
}

void OperationContext::throwIfCancelled() const {
    if (isCancelled()) throw CancellationError();
}

OperationContext OperationContext::withProgress(std::shared_ptr<Progress> progress) const {
    return OperationContext(m_run, std::move(progress));
}

QString OperationContext::outputFolderFor(const InputFile& input) const {
    if (!m_run->outputDirectory.isEmpty()) return m_run->outputDirectory;
    // Asked once a run for each folder, not for each of its files: the answer takes a look at the
    // private folder's place and both folders' real paths, which cost more than hashing a small file.
    const QString holding = folderHolding(input.path());
    {
        QMutexLocker lock(&m_run->foldersLock);
        if (const auto found = m_run->outputFolders.constFind(holding); found != m_run->outputFolders.cend())
            return *found;
    }
    const QString folder = folderBesideFilesIn(holding);
    QMutexLocker lock(&m_run->foldersLock);
    m_run->outputFolders.insert(holding, folder);
    return folder;
}

}  // namespace zintu
