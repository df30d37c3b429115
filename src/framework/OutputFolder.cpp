#include "framework/OutputFolder.h"

#include "platform/Bookmark.h"
#include "platform/LocalNames.h"
#include "platform/Settings.h"
#include "platform/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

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

QString documentsFolder() {
    // Clean: a home of "/" gives "//Documents", which a file URL would read as a host's name.
    // Neither folder is a place to keep anything when it lies in the folder the sweep empties.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty()) documents = QDir::cleanPath(documents);
    if (!documents.isEmpty() && !isSweptByZintu(QFileInfo(documents).absolutePath()) &&
        QDir().mkpath(documents) && canWriteInto(documents) && !isSweptByZintu(documents))
        return documents;
    const QString home = QDir::cleanPath(QDir::homePath());
    return canWriteInto(home) && !isSweptByZintu(home) ? home : QString();
}

bool isSweptByZintu(const QString& path) {
    QString root;
    try {
        root = QFileInfo(temporaryRoot()).canonicalFilePath();
    } catch (const std::exception&) {
        return false;  // no private folder, so nothing there to sweep
    }
    // Canonical: a link into the private folder is in it, and a link out of it (an alias for a
    // name that is not UTF-8) is not.
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !root.isEmpty() && (canonical == root || canonical.startsWith(root + u'/'));
}

QString folderHolding(const QString& inputPath) {
    const QString folder = aliasedFolderOf(inputPath);
    return folder.isEmpty() ? QFileInfo(inputPath).absolutePath() : folder;
}

QString folderBeside(const QString& inputPath) { return folderBesideFilesIn(folderHolding(inputPath)); }

QString folderBesideFilesIn(const QString& folder) {
    if (!isSweptByZintu(folder)) return folder;
    const QString kept = documentsFolder();
    // With no home to keep it in, beside the input still: there for this run, if not for long.
    return kept.isEmpty() ? folder : kept;
}

}  // namespace zintu
