/*
 * Repeats writes to the writer's file until the whole view is accepted; an empty view writes
 * nothing.
 */
#include "framework/OutputBytes.h"

#include "framework/OperationError.h"
#include "framework/OutputWriter.h"

#include <QUrl>

namespace zintu {

void writeWhole(OutputWriter& writer, QByteArrayView bytes) {
    QFile& file = writer.file();
    for (qsizetype done = 0; done < bytes.size();) {
        const qint64 written = file.write(bytes.data() + done, bytes.size() - done);
        // Zero counts as failure too, since without progress the loop could spin forever.
        if (written <= 0)
            throw OperationError::writeFailed(QUrl::fromLocalFile(writer.path()), file.errorString());
        done += qsizetype(written);
    }
}

}  // namespace zintu
