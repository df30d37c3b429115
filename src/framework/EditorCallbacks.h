#pragma once

#include "framework/InputFile.h"
#include "framework/OperationError.h"
#include "framework/OutputScope.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <functional>

namespace zintu {

// What an open editor is given: who it is, what it edits, where its outputs go, and where its
// saves report. A save keeps its own copy and reports through it when it ends, also after the
// editor has been closed: the window, not the editor's view, decides what a late report does.
// `complete` and `fail` may be called from any thread; the window takes them up on its own.
struct EditorCallbacks {
    QUuid editorId;
    InputList inputs;
    // "" when outputs go next to the inputs.
    QString outputFolder;
    // A save wrote `paths`: they are listed, and the editor that saved closes if it is still open.
    std::function<void(const QStringList& paths)> complete = [](const QStringList&) {};
    // A save failed; `message` is the sentence the person reads. The editor stays open.
    std::function<void(const QString& message)> fail = [](const QString&) {};
};

// Runs a save on the calling thread and reports it: `complete` with the paths `save` returns, or
// `fail` with `failure` ("Couldn't save the image.") followed by the cause when an OperationError
// names one. Returns whether it saved. What it writes is created as any editor creates a file, by
// the person's umask, and, as every output, no more open than the documents it was made from (nor
// than a file the person chose to replace).
inline bool reportSave(const EditorCallbacks& callbacks, const QString& failure,
                       const std::function<QStringList()>& save) {
    OutputPolicy policy = OutputScope::current();
    policy.permissionCeiling &= permissionCeilingFor(callbacks.inputs);
    const OutputScope scope(policy);
    QString cause;
    try {
        callbacks.complete(save());
        return true;
    } catch (const OperationError& error) {
        cause = error.userMessage();
    } catch (const std::exception&) {
    }
    callbacks.fail(cause.isEmpty() || cause == failure ? failure : failure + u' ' + cause);
    return false;
}

// An editor whose saves report to the window: the window hands it its callbacks as it opens it
// (an operation's makeEditor makes it with its inputs and output folder; the window then asks
// qobject_cast for this interface).
class ReportingEditor {
public:
    virtual ~ReportingEditor() = default;
    virtual void setCallbacks(const EditorCallbacks& callbacks) = 0;
};

}  // namespace zintu

Q_DECLARE_INTERFACE(zintu::ReportingEditor, "com.wexolan.zintu.ReportingEditor")
