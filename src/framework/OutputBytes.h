#pragma once

#include <QByteArrayView>

namespace zintu {

class OutputWriter;

// Appends all of `bytes` to the writer's temporary, or throws OperationError writeFailed naming
// the output with the system's reason. A file system that takes part of a write (a full disk)
// only says why when it is asked for the rest, so the rest is asked for.
void writeWhole(OutputWriter& writer, QByteArrayView bytes);

}  // namespace zintu
