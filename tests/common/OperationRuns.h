#pragma once

// Running an operation as the window and the command line run it: through OperationRunner::run,
// so that the outputs get the permission ceiling of their inputs, the run's journal records them
// and a cancelled run leaves none of them behind, as a person gets it.

#include "framework/InputFile.h"
#include "framework/Operation.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OperationRunner.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zintu::testing {

inline InputList inputsFor(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    return makeInputFiles(urls);
}

// One run started; the future finishes when it does. `config` stays the caller's and must outlive
// the run, which only borrows it.
inline QFuture<RunOutcome> startRun(const OperationType& type, const InputList& inputs,
                                    OperationConfig* config, OperationContext context) {
    const std::shared_ptr<OperationConfig> borrowed(config, [](OperationConfig*) {});
    return OperationRunner::shared().run(type, inputs, borrowed, std::move(context));
}

// The runner's outcome of one run, waited for.
inline RunOutcome runOutcome(const OperationType& type, const InputList& inputs, OperationConfig* config,
                             OperationContext context) {
    QFuture<RunOutcome> future = startRun(type, inputs, config, std::move(context));
    future.waitForFinished();
    return future.result();
}

// The result, or what the run failed with rethrown (OperationError, CancellationError, ...).
inline OperationResult runOperation(const OperationType& type, const InputList& inputs,
                                    OperationConfig* config, OperationContext context) {
    return runOutcome(type, inputs, config, std::move(context)).get();
}

// `status`, when given, gets the run's status text at its end.
inline OperationResult runOperation(const OperationType& type, const QStringList& paths,
                                    OperationConfig* config = nullptr, const QString& outputDirectory = {},
                                    QString* status = nullptr) {
    const InputList inputs = inputsFor(paths);
    const OperationContext context(std::max<qsizetype>(1, inputs.size()), outputDirectory);
    OperationResult result = runOperation(type, inputs, config, context);
    if (status) *status = context.status();
    return result;
}

template <class T>
OperationResult runOnInputs(const InputList& inputs, OperationConfig* config, OperationContext context) {
    return runOperation(OperationType::of<T>(), inputs, config, std::move(context));
}

template <class T>
OperationResult runOperation(const QStringList& paths, OperationConfig* config, OperationContext context) {
    return runOnInputs<T>(inputsFor(paths), config, std::move(context));
}

template <class T>
OperationResult runOperation(const QStringList& paths, OperationConfig* config = nullptr,
                             const QString& outputDirectory = {}, QString* status = nullptr) {
    return runOperation(OperationType::of<T>(), paths, config, outputDirectory, status);
}

// The error a run fails with; a run that succeeds fails the test.
template <class T>
OperationError failureOf(const QStringList& paths, OperationConfig* config = nullptr) {
    try {
        runOperation<T>(paths, config);
    } catch (const OperationError& error) {
        return error;
    }
    throw std::runtime_error("the run did not fail");
}

}  // namespace zintu::testing
