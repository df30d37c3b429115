#include "framework/OutputFolder.h"

#include "platform/Bookmark.h"
#include "platform/Settings.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace zintu {

std::optional<QString> savedOutputDirectory() {
    const QByteArray data =
        settings::value(QString::fromLatin1(settings::kOutputDirectoryBookmark)).toByteArray();
    if (data.isEmpty()) return std::nullopt;
    const auto resolved = resolveBookmark(data);
    if (!resolved) return std::nullopt;
    if (resolved->isStale) {
        const QByteArray fresh = makeBookmark(resolved->path);
        if (!fresh.isEmpty())
            settings::setValue(QString::fromLatin1(settings::kOutputDirectoryBookmark), fresh);
    }
    return resolved->path;
}

void saveOutputDirectory(const QString& folder) {
    const QByteArray bookmark = makeBookmark(folder);
    if (!bookmark.isEmpty())
        settings::setValue(QString::fromLatin1(settings::kOutputDirectoryBookmark), bookmark);
}

void clearOutputDirectory() { settings::remove(QString::fromLatin1(settings::kOutputDirectoryBookmark)); }

bool canWriteInto(const QString& folder) {
    if (!QFileInfo(folder).isDir()) return false;
    // Asked of the kernel with the process's effective ids, so that access lists and read-only
    // mounts count as well as the mode bits.
    return faccessat(AT_FDCWD, QFile::encodeName(folder).constData(), W_OK | X_OK, AT_EACCESS) == 0;
}

}  // namespace zintu
