#pragma once

#include "framework/InputFile.h"
#include "framework/OutputScope.h"
#include "framework/Progress.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QUuid>
#include <memory>

namespace zintu {

// What one run shares between the runner, the operation and the window: its progress (through
// which it is cancelled), the output folder, an identifier and a status text. A cheap handle:
// copies refer to the same run. The per-file steps of a batch get a copy whose progress is their
// own share of the run's.
class OperationContext {
public:
    // An empty outputDirectory means "next to each input".
    explicit OperationContext(qint64 totalUnitCount = 1, const QString& outputDirectory = {});

    // The progress this code reports on: the run's, or inside a per-file step the file's share.
    Progress& progress() const { return *m_progress; }
    const std::shared_ptr<Progress>& progressHandle() const { return m_progress; }
    // The run's own progress, which the window mirrors and cancels.
    const std::shared_ptr<Progress>& runProgress() const { return m_run->progress; }

    QString outputDirectory() const { return m_run->outputDirectory; }
    // Where an output made from `input` goes: the run's output folder, else beside the input
    // (folderBeside: the Documents folder for an input the private folder's sweep would take).
    QString outputFolderFor(const InputFile& input) const;
    QUuid runID() const { return m_run->runID; }

    // Safe from any thread.
    void setStatus(const QString& status);
    QString status() const;

    bool isCancelled() const { return m_progress->isCancelled(); }
    // Throws CancellationError once the run (or this file's share) is cancelled. Long loops call it.
    void throwIfCancelled() const;

    // A run with nobody at a window to answer: password prompts and other questions can't be asked,
    // so messages tell the person where to go instead. Set before the run starts.
    void setHeadless(bool headless) { m_run->headless = headless; }
    bool isHeadless() const { return m_run->headless; }

    // The inputs were taken in just before this run (the command line does both at once), so
    // what intake read of each file (InputFile::status) holds for the run. Otherwise the runner
    // asks again when the run starts: a window's files may have changed since they were dropped.
    // Set before the run starts.
    void setInputStatusCurrent(bool current) { m_run->inputStatusCurrent = current; }
    bool isInputStatusCurrent() const { return m_run->inputStatusCurrent; }

    // The outputs this run has committed so far, which a cancelled run removes.
    const std::shared_ptr<OutputJournal>& outputJournal() const { return m_run->journal; }

    // A context for one file of a batch: same run, the given share of its progress.
    OperationContext withProgress(std::shared_ptr<Progress> progress) const;

private:
    struct Run {
        std::shared_ptr<Progress> progress;
        QString outputDirectory;
        QUuid runID;
        mutable QMutex statusLock;
        QString status;
        bool headless = false;
        bool inputStatusCurrent = false;
        std::shared_ptr<OutputJournal> journal = std::make_shared<OutputJournal>();
        // Where the outputs of the files of each input folder go (folderBesideFilesIn), found once.
        QMutex foldersLock;
        QHash<QString, QString> outputFolders;
    };
    OperationContext(std::shared_ptr<Run> run, std::shared_ptr<Progress> progress)
        : m_run(std::move(run)), m_progress(std::move(progress)) {}

    std::shared_ptr<Run> m_run;
    std::shared_ptr<Progress> m_progress;
};

}  // namespace zintu
