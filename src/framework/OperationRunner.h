#pragma once

#include "framework/Operation.h"

#include <QFuture>
#include <QThreadPool>

#include <exception>
#include <functional>
#include <optional>

namespace zintu {

// The outcome of a run handed back to the GUI thread: a result, or the error the run failed with
// (an OperationError, a CancellationError, or anything else an operation let escape).
struct RunOutcome {
    std::optional<OperationResult> result;
    std::exception_ptr error;

    // The result, or rethrows the error.
    const OperationResult& get() const;
};

// How a batch in which no file made anything fails: with the first file's error (or the batch's
// own when none was ours), as a person reads it, and every file's failure beside it for a caller
// that lists them, as the command line does.
class FailedBatch : public OperationError {
public:
    FailedBatch(const OperationError& error, QList<FileFailure> failures)
        : OperationError(error), m_failures(std::move(failures)) {}
    // In the order the files failed.
    const QList<FileFailure>& failures() const { return m_failures; }

private:
    QList<FileFailure> m_failures;
};

class OperationRunner {
public:
    using PerFileStep = std::function<FileResult(const InputFile&, OperationContext&)>;
    // Given the merged result, the items the files left out and their notes (in input order).
    using Summarize = std::function<void(OperationResult&, const QList<FileFailure>&, const QStringList&)>;

    static OperationRunner& shared();

    // The one entry for a run, the window's and the command line's alike. `config` is the
    // configuration the panel edited, or null for the type's defaults for these inputs (and for
    // types without one). The work runs on a worker thread; the future finishes when it returns
    // or fails, and cancelling the context's progress cancels it.
    QFuture<RunOutcome> run(const OperationType& type, const InputList& inputs,
                            std::shared_ptr<OperationConfig> config, OperationContext context);

    // The batch runner of the per-file operations: at most maxConcurrentFiles() files at once,
    // per-file failures collected in completion order, cancellation ending the batch with no
    // result, a batch that made nothing thrown as a FailedBatch. The items the files left out
    // follow the failed files among the failures; when there are any, or notes, `summarize` (by
    // default noteSummary) words the summary. Runs inside the run's worker thread.
    static OperationResult runPerFile(const InputList& inputs, OperationContext& context,
                                      const PerFileStep& step, const Summarize& summarize = noteSummary);
    // The preamble and epilogue every per-file step shares: a cancellation check, then the work
    // inside scoped access to the file.
    static FileResult perFileStep(const InputFile& input, OperationContext& context,
                                  const std::function<FileResult()>& work);
    // Starts `work` on one of the threads the files of a batch run on, when one is free at once;
    // false when none is. How parallel::forEach and parallel::WorkQueue stay within the budget.
    bool tryLend(std::function<void()> work);

    // "Created 3 of 5. 2 couldn't be processed: a.pdf, b.pdf."
    static QString batchSummary(qsizetype outputCount, const QList<FileFailure>& failures);
    // The summary so far (else "Created a.pdf, b.pdf."), then "2 items were left out: x, y." and
    // the notes.
    static void noteSummary(OperationResult& result, const QList<FileFailure>& leftOut,
                            const QStringList& notes);
    // "a, b, c, +2 more": the first three names of a list.
    static QString firstNames(const QStringList& names);

    // Files of one batch worked on at once; 0 (the default) means the number of processors.
    void setMaxConcurrentFiles(int limit);
    int maxConcurrentFiles() const;
    // Per-file steps started and not yet finished, over every batch.
    int filesInFlight() const { return m_filesInFlight.load(); }
    // The share of maxConcurrentFiles() one file in flight may keep busy with threads of its own
    // (a codec's), rounded up: all of it for a file alone.
    int threadsPerFile() const;

    // Waits for the work in flight on the runner's pools and the background pool and ends their
    // threads. What a thread keeps for itself (the font caches of the text it drew) goes with it,
    // so a program calls this before its application object ends, while those caches' owner is
    // still there to free them.
    void endThreads();

private:
    OperationRunner();
    QThreadPool m_runPool;   // one thread per run in flight
    QThreadPool m_filePool;  // the per-file steps of all batches
    std::atomic<int> m_fileLimit{0};
    std::atomic<int> m_filesInFlight{0};
};

// Why a run is refused, worded once for every caller. The window's sentences use plain
// apostrophes, the command line's and automation's typographic ones.
namespace refusal {
QString noFiles();                              // "Drop some files first."
QString runActive();                            // "Wait for the current operation to finish."
QString cantRunHere(const QString& title);      // "<title> can't run on these files."
QString cantRunHeadless(const QString& title);  // "<title> can't run on these files."
QString unknownOperation(const QString& id);    // "Zintu doesn't have an operation called “<id>.”"
QString unknownLinkOperation();                 // "Zintu doesn't have that operation."
QString needsEditor(const QString& title);      // "<title> needs the editor — open it in the app instead."
QString nothingReadable();                      // "None of those files could be read."
}  // namespace refusal

}  // namespace zintu
