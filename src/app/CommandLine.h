#pragma once

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace zintu {

// `zintu run OP-ID FILE...`, the automation commands (`zintu merge-pdfs FILE...` and the like)
// and `zintu list`. Needs a Q(Gui)Application and the registered operations. Exit status: 0 all
// done, 1 refused or failed, 2 some files failed.
int runCommandLine(const QStringList& arguments);

// The automation command `name` stands for an operation run with its defaults: its id, or empty.
QString automationOperation(const QString& name);

// Whether `zintu COMMAND ...` runs without the window (run, list, help, the automation commands).
bool isHeadlessCommand(const QString& command);

// What `zintu [open] ARGUMENT...` hands to the window, from the arguments' bytes as the shell gave
// them: file URIs made from the bytes of absolute paths (relative ones joined to `workingFolder`),
// zintu: links, and a desktop action. `zintu open` takes files only: a link there is refused.
struct WindowRequest {
    QStringList uris;
    QString action;       // "open-files" or "command-palette" for the desktop entry's actions
    QStringList refused;  // one line for standard error each
};
WindowRequest windowRequest(const QList<QByteArray>& arguments, const QByteArray& workingFolder);

// The text `zintu --help` prints.
QString commandLineUsage();

// Whether `zintu ARGUMENTS...` (the arguments after the program's name) opens the window. Every
// argument that is not a command or an option is a file to take in, there or not: the window
// names what it could not take, as it does for a drop.
bool opensWindow(const QStringList& arguments);

}  // namespace zintu
