#pragma once

#include <QStringList>

namespace zintu {

// `zintu run OP-ID FILE...` and `zintu list`. Needs a Q(Gui)Application and the registered
// operations. Exit status: 0 all done, 1 refused or failed, 2 some files failed.
int runCommandLine(const QStringList& arguments);

// The text `zintu --help` prints.
QString commandLineUsage();

// Whether `zintu ARGUMENTS...` (the arguments after the program's name) opens the window. Every
// argument that is not a command or an option is a file to take in, there or not: the window
// names what it could not take, as it does for a drop.
bool opensWindow(const QStringList& arguments);

}  // namespace zintu
