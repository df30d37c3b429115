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

class OperationRunner {
public:
    using PerFileStep = std::function<OutputFile(const InputFile&, OperationContext&)>;

    static OperationRunner& shared();

    // Headless entry: makes the context itself (one unit per input, or 1 for none). The work runs
    // on a worker thread; the future finishes when it returns or fails.
    QFuture<RunOutcome> run(const OperationType& type, const InputList& inputs, const QString& outputDirectory = {});
    // The window's entry, with a context it made and watches.
    QFuture<RunOutcome> runInContext(const OperationType& type, const InputList& inputs, OperationContext context);
    // Any work in the runner's detached run: the window's configured run goes through here.
    QFuture<RunOutcome> start(std::function<OperationResult()> work);

    // The batch runner of the per-file operations: at most maxConcurrentFiles() files at once,
    // per-file failures collected in completion order, cancellation ending the batch with no
    // result. Runs inside the run's worker thread.
    static OperationResult runPerFile(const InputList& inputs, OperationContext& context, const PerFileStep& step);
    // The preamble and epilogue every per-file step shares: a cancellation check, then the work
    // inside scoped access to the file.
    static OutputFile perFileStep(const InputFile& input, OperationContext& context,
                                  const std::function<OutputFile()>& work);

    // "Created 3 of 5. 2 couldn’t be processed: a.pdf, b.pdf."
    static QString batchSummary(qsizetype outputCount, const QList<FileFailure>& failures);

    // A collision-free output path in `folder`: "<stem> (<suffix>).<extension>", then
    // "<stem> (<suffix>) (1).<extension>" and so on, skipping names that exist (a dangling
    // symbolic link counts) and names this process already handed out. Throws unsupportedInput
    // for a stem, suffix or extension holding "/" or NUL; shortens the stem so the name fits 255 bytes.
    static QString makeOutputURL(const QString& folder, const QString& stem, const QString& suffix,
                                 const QString& extension);

    // Files of one batch worked on at once; 0 (the default) means the number of processors.
    void setMaxConcurrentFiles(int limit);
    int maxConcurrentFiles() const;

private:
    OperationRunner();
    QThreadPool m_runPool;   // one thread per run in flight
    QThreadPool m_filePool;  // the per-file steps of all batches
    std::atomic<int> m_fileLimit{0};
};

// The output folder the person chose, if any; stored as a bookmark in the settings.
std::optional<QString> savedOutputDirectory();
void saveOutputDirectory(const QString& folder);
void clearOutputDirectory();

}  // namespace zintu
