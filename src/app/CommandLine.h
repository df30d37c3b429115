#pragma once

#include <QStringList>

namespace zintu {

// `zintu run OP-ID FILE...` and `zintu list`. Needs a Q(Gui)Application and the registered
// operations. Exit status: 0 all done, 1 refused or failed, 2 some files failed.
int runCommandLine(const QStringList& arguments);

// The text `zintu --help` prints.
QString commandLineUsage();

}  // namespace zintu
