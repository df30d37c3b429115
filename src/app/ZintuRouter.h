#pragma once

#include "framework/OperationRunner.h"

#include <QFuture>
#include <QList>
#include <QUrl>

namespace zintu {

namespace ZintuRouter {

// Runs an operation without the window. Refusals are thrown at once as OperationError
// unsupportedInput (unknown id, an operation that needs its editor, no readable file, inputs the
// operation does not accept); otherwise the run's outcome arrives through the future. An
// operation that accepts no files at all may be run with none.
struct HeadlessRun {
    OperationContext context;  // cancel its progress to stop the run
    QFuture<RunOutcome> outcome;
};
// Items of `urls` that could not be taken in are added to `refused` (also when the run is refused).
HeadlessRun runHeadless(const QString& opID, const QList<QUrl>& urls, const QString& outputDirectory = {},
                        QList<FileFailure>* refused = nullptr);

}  // namespace ZintuRouter

}  // namespace zintu
