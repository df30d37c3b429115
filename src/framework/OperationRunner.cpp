#include "framework/OperationRunner.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/Parallel.h"
#include "platform/Bookmark.h"
#include "platform/LocalNames.h"

#include <QScopeGuard>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <new>

namespace zintu {

namespace {

bool isCancellation(const std::exception_ptr& error) {
    if (!error) return false;
    try {
        std::rethrow_exception(error);
    } catch (const CancellationError&) {
        return true;
    } catch (const OperationError& e) {
        return e.kind() == OperationError::Kind::cancelled;
    } catch (...) {
    }
    return false;
}

}  // namespace

const OperationResult& RunOutcome::get() const {
    if (error) std::rethrow_exception(error);
    return *result;
}

OperationRunner& OperationRunner::shared() {
    static OperationRunner runner;
    return runner;
}

OperationRunner::OperationRunner() {
    parallel::leakCheckWaitsForPools();
    // Runs block while their batches work, so they must never wait for a file slot: separate pools.
    m_runPool.setMaxThreadCount(64);
    m_filePool.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

void OperationRunner::endThreads() {
    m_runPool.waitForDone();
    m_filePool.waitForDone();
    parallel::backgroundPool()->waitForDone();
    parallel::endPreviews();
}

void OperationRunner::setMaxConcurrentFiles(int limit) {
    m_fileLimit = std::max(0, limit);
    // The pool must have a thread for every file the limit lets run at once.
    m_filePool.setMaxThreadCount(std::max({1, QThread::idealThreadCount(), limit}));
}

int OperationRunner::maxConcurrentFiles() const {
    const int limit = m_fileLimit.load();
    return limit > 0 ? limit : std::max(1, QThread::idealThreadCount());
}

int OperationRunner::threadsPerFile() const {
    const int budget = maxConcurrentFiles();
    const int files = std::clamp(filesInFlight(), 1, budget);
    return (budget + files - 1) / files;
}

namespace {

// "Created a.pdf, b.pdf.": the outputs by their names on disk.
QString createdSentence(const QList<OutputFile>& outputs) {
    QStringList made;
    for (const OutputFile& output : outputs) made.append(fileNameOf(output.path()));
    return QStringLiteral("Created ") + made.join(QStringLiteral(", ")) + u'.';
}

// The document packages of a dropped folder that `type` does not take, each named as not taken.
QList<FileFailure> notTaken(const OperationType& type, const InputList& inputs, const InputList& taken) {
    QList<FileFailure> setAside;
    if (taken.size() == inputs.size()) return setAside;
    for (const InputFile& input : inputs)
        if (type.metadata.accepts.setsAside(input))
            setAside.append({input.id, input.fileName(),
                             type.title() + QStringLiteral(" doesn't take a document package.")});
    return setAside;
}

// The result's summary (else "Created a, b." or "<title> done."), then what was not taken.
void nameNotTaken(OperationResult& result, const QList<FileFailure>& setAside, const QString& title) {
    QString summary = result.summary.value_or([&]() -> QString {
        if (result.outputs.isEmpty()) return title + QStringLiteral(" done.");
        return createdSentence(result.outputs);
    }());
    if (setAside.size() == 1) {
        summary +=
            u' ' + setAside.first().fileName + QStringLiteral(" was not taken: ") + setAside.first().message;
    } else {
        QStringList names;
        for (const FileFailure& item : setAside) names.append(item.fileName);
        summary += u' ' + QString::number(setAside.size()) +
                   QStringLiteral(" document packages were not taken: ") +
                   OperationRunner::firstNames(names) + u'.';
    }
    result.summary = summary;
    result.failures += setAside;
}

}  // namespace

QFuture<RunOutcome> OperationRunner::run(const OperationType& type, const InputList& given,
                                         std::shared_ptr<OperationConfig> config, OperationContext context) {
    // A family that can't be loaded fails the run like any other error of the run.
    std::shared_ptr<Operation> operation;
    std::exception_ptr notMade;
    try {
        operation = type.create();
    } catch (...) {
        notMade = std::current_exception();
    }
    // A package found in a dropped folder that the operation does not take leaves the rest of the
    // folder to run, and is named among the failures, whatever the run makes of the rest.
    InputList inputs = type.metadata.accepts.taken(given);
    const QList<FileFailure> setAside = notTaken(type, given, inputs);
    return QtConcurrent::run(&m_runPool, [operation, notMade, inputs = std::move(inputs), setAside,
                                          title = type.title(), config, context]() mutable {
        RunOutcome outcome;
        if (!operation) {
            outcome.error = notMade;
            return outcome;
        }
        if (!context.isInputStatusCurrent())
            for (InputFile& input : inputs) input.refreshStatus();
        // Outputs made from several inputs are no wider than the most private of them.
        const OutputScope scope({permissionCeilingFor(inputs), context.outputJournal()});
        try {
            auto* configurable = dynamic_cast<ConfigurableOperation*>(operation.get());
            outcome.result = config && configurable ? configurable->runWithConfig(inputs, *config, context)
                                                    : operation->run(inputs, context);
            if (!setAside.isEmpty()) nameNotTaken(*outcome.result, setAside, title);
        } catch (const FailedBatch& failed) {
            outcome.error = std::make_exception_ptr(FailedBatch(failed, failed.failures() + setAside));
        } catch (...) {
            outcome.error = std::current_exception();
        }
        // One rule for every operation: a cancelled run leaves nothing, not even the outputs it had
        // finished, so a person never has to find out which of them are there.
        if (isCancellation(outcome.error)) context.outputJournal()->removeAll();
        return outcome;
    });
}

bool OperationRunner::tryLend(std::function<void()> work) { return m_filePool.tryStart(std::move(work)); }

FileResult OperationRunner::perFileStep(const InputFile& input, OperationContext& context,
                                        const std::function<FileResult()>& work) {
    context.throwIfCancelled();
    const ScopedAccess access(input.path());
    return work();
}

QString OperationRunner::firstNames(const QStringList& names) {
    QString text = names.mid(0, 3).join(QStringLiteral(", "));
    if (names.size() > 3)
        text += QStringLiteral(", +") + QString::number(names.size() - 3) + QStringLiteral(" more");
    return text;
}

QString OperationRunner::batchSummary(qsizetype outputCount, const QList<FileFailure>& failures) {
    const qsizetype failed = failures.size();
    QStringList names;
    for (const FileFailure& failure : failures) names.append(failure.fileName);
    return QStringLiteral("Created ") + QString::number(outputCount) + QStringLiteral(" of ") +
           QString::number(outputCount + failed) + QStringLiteral(". ") + QString::number(failed) +
           QStringLiteral(" couldn't be processed: ") + firstNames(names) + u'.';
}

void OperationRunner::noteSummary(OperationResult& result, const QList<FileFailure>& leftOut,
                                  const QStringList& notes) {
    QString summary = result.summary.value_or(createdSentence(result.outputs));
    if (!leftOut.isEmpty()) {
        QStringList items;
        for (const FileFailure& item : leftOut) items.append(item.item);
        summary += u' ' + QString::number(leftOut.size()) +
                   (leftOut.size() == 1 ? QStringLiteral(" item was") : QStringLiteral(" items were")) +
                   QStringLiteral(" left out: ") + firstNames(items) + u'.';
    }
    for (const QString& note : notes) summary += u' ' + note;
    result.summary = summary;
}

namespace {

// One finished per-file step as the batch sees it.
struct Outcome {
    qsizetype index = 0;
    std::shared_ptr<Progress> progress;
    std::optional<FileResult> output;
    std::optional<FileFailure> failure;
    std::optional<OperationError> error;  // the failure's error when it was an OperationError
    std::exception_ptr stop;              // a cancellation that ends the batch
};

// A whole input's failure carries the input's id, so that the window can mark that file's row.
Outcome runStep(const OperationRunner::PerFileStep& step, const InputFile& input, OperationContext context) {
    Outcome outcome;
    const auto fail = [&](const QString& message) {
        outcome.failure = FileFailure{input.id, input.fileName(), message};
    };
    try {
        outcome.output = step(input, context);
    } catch (const CancellationError&) {
        outcome.stop = std::current_exception();
    } catch (const OperationError& e) {
        if (e.kind() == OperationError::Kind::cancelled) {
            outcome.stop = std::current_exception();
        } else {
            fail(e.userMessage());
            outcome.error = e;
        }
    } catch (const std::bad_alloc&) {
        const OperationError tooLarge = OperationError::failedBecause(
            QStringLiteral("memory"), input.fileName() + QStringLiteral(" is too large to process."));
        fail(tooLarge.userMessage());
        outcome.error = tooLarge;
    } catch (...) {
        fail(QStringLiteral("Couldn't process this file."));
    }
    return outcome;
}

}  // namespace

OperationResult OperationRunner::runPerFile(const InputList& inputs, OperationContext& context,
                                            const PerFileStep& step, const Summarize& summarize) {
    OperationRunner& runner = shared();
    Progress& progress = context.progress();
    progress.setTotalUnitCount(std::max<qsizetype>(1, inputs.size()));

    const std::shared_ptr<OutputJournal> journal = OutputScope::current().journal;
    // Outputs of inputs that share a stem and an output folder are numbered in input order.
    QStringList nameKeys;
    nameKeys.reserve(inputs.size());
    for (const InputFile& input : inputs)
        nameKeys.append(context.outputFolderFor(input) + u'/' + OutputNaming::stem(input.path()));
    const auto turns = std::make_shared<NamingTurns>(nameKeys);

    // A few workers, each taking the next file as soon as it is done with one, rather than a task
    // handed to the pool for every file: a file of a few kilobytes is hashed or copied in less time
    // than it takes to wake a thread for it and the batch's thread again to hear it finished. The
    // batch's own thread only waits for the last worker.
    struct Batch {
        std::mutex mutex;
        std::condition_variable workersDone;
        qsizetype workers = 0;
        std::vector<std::shared_ptr<Progress>> running;
        std::vector<Outcome> finished;  // in the order the files finished
        std::exception_ptr stop;        // a cancellation that ends the batch
    } batch;
    std::atomic<qsizetype> next{0};
    std::atomic<bool> stopping{false};
    const auto work = [&] {
        for (qsizetype index; !stopping.load() && (index = next.fetch_add(1)) < inputs.size();) {
            const std::shared_ptr<Progress> share = progress.attachChild(1, 1);
            {
                std::lock_guard lock(batch.mutex);
                batch.running.push_back(share);
            }
            Outcome outcome;
            {
                // What is made from one file is no wider than that file.
                const OutputScope scope({permissionCeilingFor({inputs[index]}), journal, {turns, index}});
                outcome = runStep(step, inputs[index], context.withProgress(share));
            }
            // Whether it named an output or not, the files after it may name theirs.
            turns->pass(index);
            outcome.index = index;
            outcome.progress = share;
            // A file that made nothing, left nothing out and noted nothing would vanish from the run
            // without a word, as if it had never been given: it is a failure of its own.
            if (outcome.output && outcome.output->outputs.isEmpty() && outcome.output->leftOut.isEmpty() &&
                outcome.output->notes.isEmpty()) {
                const InputFile& input = inputs[index];
                const QString message = QStringLiteral("Nothing was made from ") + input.fileName() + u'.';
                outcome.output.reset();
                outcome.failure = FileFailure{input.id, input.fileName(), message};
                outcome.error = OperationError::failedBecause(QStringLiteral("nothing made"), message);
            }
            bool counted = true;
            {
                std::lock_guard lock(batch.mutex);
                std::erase(batch.running, share);
                if (!batch.stop && context.isCancelled())
                    batch.stop = std::make_exception_ptr(CancellationError());
                if (!batch.stop && outcome.stop) {
                    batch.stop = outcome.stop;
                    // The others see it at their next cancellation test and are awaited below.
                    for (const auto& other : batch.running) other->cancel();
                }
                if (batch.stop) {
                    stopping = true;
                    counted = false;
                } else {
                    batch.finished.push_back(std::move(outcome));
                }
            }
            if (counted)
                progress.completeChild(share);
            else
                progress.removeChild(share);
        }
        --runner.m_filesInFlight;
        // Notified under the lock: once it is released the batch may return and take all this with it.
        std::lock_guard lock(batch.mutex);
        if (--batch.workers == 0) batch.workersDone.notify_one();
    };
    batch.finished.reserve(size_t(inputs.size()));
    batch.workers = std::min<qsizetype>(runner.maxConcurrentFiles(), inputs.size());
    // Counted before any starts, so that the files a batch starts together all see each other when
    // they size their codecs; a worker counts as one file in flight until it has no file left.
    runner.m_filesInFlight += int(batch.workers);
    for (qsizetype w = batch.workers; w > 0; --w) runner.m_filePool.start(work);
    {
        std::unique_lock lock(batch.mutex);
        batch.workersDone.wait(lock, [&] { return batch.workers == 0; });
    }

    const std::exception_ptr stop = batch.stop;
    OperationResult result;
    std::map<qsizetype, FileResult> madeByInput;  // the outputs, left-out items and notes, in input order
    std::optional<OperationError> firstError;
    for (Outcome& outcome : batch.finished) {
        if (outcome.output) {
            madeByInput[outcome.index] = std::move(*outcome.output);
        } else {
            result.failures.append(*outcome.failure);
            if (!firstError && outcome.error) firstError = outcome.error;
        }
    }
    if (stop) std::rethrow_exception(stop);
    // Listed as the inputs were, whichever finished first.
    for (const auto& [index, made] : madeByInput) result.outputs += made.outputs;

    if (madeByInput.empty()) {
        if (firstError) throw FailedBatch(*firstError, result.failures);
        // Only errors that are not ours are left, whose text is for diagnosis: the person reads which
        // files could not be processed, never the stage's name.
        if (result.failures.size() == 1 && inputs.size() == 1)
            throw FailedBatch(
                OperationError::failedBecause(QStringLiteral("batch"), QStringLiteral("Couldn't process ") +
                                                                           inputs.first().fileName() + u'.'),
                result.failures);
        throw FailedBatch(OperationError::failedBecause(QStringLiteral("batch"),
                                                        QStringLiteral("Couldn't process these files.")),
                          result.failures);
    }
    if (!result.failures.isEmpty())
        result.summary = batchSummary(static_cast<qsizetype>(madeByInput.size()), result.failures);
    QList<FileFailure> leftOut;
    QStringList notes;
    for (auto& [index, made] : madeByInput) {
        leftOut += made.leftOut;
        notes += made.notes;
    }
    result.failures += leftOut;
    result.notes = notes;
    if ((!leftOut.isEmpty() || !notes.isEmpty()) && summarize) summarize(result, leftOut, notes);
    return result;
}

// The interfaces' shared behaviour lives with the runner that carries it out.

OperationResult PerFileOperation::run(const InputList& inputs, OperationContext& context) {
    return OperationRunner::runPerFile(
        inputs, context,
        [this](const InputFile& input, OperationContext& fileContext) {
            return OperationRunner::perFileStep(input, fileContext,
                                                [&] { return process(input, fileContext); });
        },
        [this](OperationResult& result, const QList<FileFailure>& leftOut, const QStringList& notes) {
            summarize(result, leftOut, notes);
        });
}

void PerFileOperation::summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                                 const QStringList& notes) const {
    OperationRunner::noteSummary(result, leftOut, notes);
}

void ConfigurablePerFileOperationBase::summarize(OperationResult& result, const QList<FileFailure>& leftOut,
                                                 const QStringList& notes) const {
    OperationRunner::noteSummary(result, leftOut, notes);
}

OperationResult ConfigurableOperation::run(const InputList& inputs, OperationContext& context) {
    const std::unique_ptr<OperationConfig> config = type().makeConfig(inputs);
    return runWithConfig(inputs, *config, context);
}

OperationResult ConfigurablePerFileOperationBase::runWithConfig(const InputList& inputs,
                                                                OperationConfig& config,
                                                                OperationContext& context) {
    const bool own = isOwnConfig(config);
    if (own) prepareFiles(inputs, config, context);
    const auto finish = qScopeGuard([&] {
        if (own) finishFiles();
    });
    return OperationRunner::runPerFile(
        inputs, context,
        [this, own, &config](const InputFile& input, OperationContext& fileContext) {
            if (!own) throw OperationError::unsupportedInput(type().metadata.badConfigReason);
            return OperationRunner::perFileStep(input, fileContext,
                                                [&] { return processUntyped(input, config, fileContext); });
        },
        [this](OperationResult& result, const QList<FileFailure>& leftOut, const QStringList& notes) {
            summarize(result, leftOut, notes);
        });
}

OperationResult InteractiveOperation::run(const InputList&, OperationContext&) {
    throw OperationError::unsupportedInput(type().title() + QStringLiteral(" is interactive."));
}

namespace refusal {
QString noFiles() { return QStringLiteral("Drop some files first."); }
QString runActive() { return QStringLiteral("Wait for the current operation to finish."); }
QString cantRunHere(const QString& title) { return title + QStringLiteral(" can't run on these files."); }
QString cantRunHeadless(const QString& title) { return title + QStringLiteral(" can't run on these files."); }
QString unknownOperation(const QString& id) {
    return QStringLiteral("Zintu doesn't have an operation called \u201C") + id + QStringLiteral(".\u201D");
}
QString unknownLinkOperation() { return QStringLiteral("Zintu doesn't have that operation."); }
QString needsEditor(const QString& title) {
    return title + QStringLiteral(" needs the editor \u2014 open it in the app instead.");
}
QString nothingReadable() { return QStringLiteral("None of those files could be read."); }
}  // namespace refusal

}  // namespace zintu
