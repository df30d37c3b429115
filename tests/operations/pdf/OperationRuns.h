/*
 * Runs an operation type in process on local paths. The paths become an input list, a new
 * operation is created from the type, and it runs with or without a configuration. Both
 * runOperation overloads end in runOnInputs; one takes a ready context, the other builds one from
 * the number of inputs and an output directory. failureOf turns the error a run throws into a
 * return value.
 */
#pragma once

// Running one operation of the family directly, as the runner would, on files named by path.

#include "framework/InputFile.h"
#include "framework/Operation.h"
#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"

#include <QStringList>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

namespace zintu::testing {

inline InputList inputsFor(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& path : paths) urls.append(QUrl::fromLocalFile(path));
    return makeInputFiles(urls);
}

template <class T>
OperationResult runOnInputs(const InputList& inputs, OperationConfig* config, OperationContext context) {
    auto operation = OperationType::of<T>().create();
    // The cast is unchecked, so pass a config only for a type that derives from
    // ConfigurableOperation.
    if (config)
        return static_cast<ConfigurableOperation&>(*operation).runWithConfig(inputs, *config, context);
    return operation->run(inputs, context);
}

template <class T>
OperationResult runOperation(const QStringList& paths, OperationConfig* config, OperationContext context) {
    return runOnInputs<T>(inputsFor(paths), config, std::move(context));
}

template <class T>
OperationResult runOperation(const QStringList& paths, OperationConfig* config = nullptr,
                             const QString& outputDirectory = {}) {
    const InputList inputs = inputsFor(paths);
    return runOnInputs<T>(inputs, config,
                          OperationContext(std::max<qsizetype>(1, inputs.size()), outputDirectory));
}

// The error a run fails with; a run that succeeds fails the test.
template <class T>
OperationError failureOf(const QStringList& paths, OperationConfig* config = nullptr) {
    try {
        runOperation<T>(paths, config);
    } catch (const OperationError& error) {
        return error;
    }
    // Reached only when nothing was thrown; exceptions of other types leave the function
    // unchanged.
    throw std::runtime_error("the run did not fail");
}

}  // namespace zintu::testing
