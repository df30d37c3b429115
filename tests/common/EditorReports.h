#pragma once

// What an editor's saves reported through its callbacks, for the tests that drive an editor as
// the window does.

#include "framework/EditorCallbacks.h"

#include <QCoreApplication>
#include <QStringList>
#include <QUuid>

#include <memory>

namespace zintu::testing {

struct Reports {
    QStringList completed;
    QStringList failures;
};

// Callbacks for an editor of `inputs` that saves into `folder`, recording into `reports`.
// Reports arrive on the worker; the test reads them on its own thread once it sees them.
inline EditorCallbacks reportingCallbacks(const InputList& inputs, const QString& folder,
                                          std::shared_ptr<Reports> reports) {
    EditorCallbacks callbacks;
    callbacks.editorId = QUuid::createUuid();
    callbacks.inputs = inputs;
    callbacks.outputFolder = folder;
    callbacks.complete = [reports](const QStringList& paths) {
        QMetaObject::invokeMethod(qApp, [reports, paths] { reports->completed += paths; });
    };
    callbacks.fail = [reports](const QString& message) {
        QMetaObject::invokeMethod(qApp, [reports, message] { reports->failures += message; });
    };
    return callbacks;
}

}  // namespace zintu::testing
