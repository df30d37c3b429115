#include "platform/LocalNames.h"

#include "platform/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <unistd.h>

namespace zintu {
namespace {

QMutex lock;
QString aliasRoot;                     // this process's folder of aliases
QHash<QString, QByteArray> realPaths;  // alias path -> the bytes it stands for
QHash<QString, QString> folders;       // alias of a file -> the folder its outputs go to
int counter = 0;

QByteArray parentOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// A new symbolic link named `name` (readable) to `target`; empty when it cannot be made.
QString makeAlias(const QString& name, const QByteArray& target) {
    if (aliasRoot.isEmpty()) {
        try {
            aliasRoot = createTemporaryDirectory(QStringLiteral("names-"));
        } catch (const std::exception&) {
            return {};
        }
    }
    // One folder per alias keeps the readable name as it is, even when two decode alike.
    const QString folder = aliasRoot + u'/' + QString::number(++counter);
    if (!QDir().mkdir(folder)) return {};
    const QString alias = folder + u'/' + name;
    if (::symlink(target.constData(), QFile::encodeName(alias).constData()) != 0) return {};
    realPaths.insert(alias, target);
    return alias;
}

}  // namespace

bool isUtf8Name(const QByteArray& nativeName) {
    return isUtf8Name(nativeName, QFile::decodeName(nativeName));
}

bool isUtf8Name(const QByteArray& nativeName, const QString& decoded) {
    return QFile::encodeName(decoded) == nativeName;
}

QString pathFromNative(const QByteArray& nativePath) {
    if (isUtf8Name(nativePath)) return QFile::decodeName(nativePath);
    QByteArray absolute = nativePath;
    if (!absolute.startsWith('/')) absolute = QFile::encodeName(QDir::currentPath()) + '/' + absolute;
    while (absolute.size() > 1 && absolute.endsWith('/')) absolute.chop(1);
    QMutexLocker locker(&lock);
    const QByteArray parent = parentOf(absolute);
    QString folder = QFile::decodeName(parent);
    if (!isUtf8Name(parent)) folder = makeAlias(QStringLiteral("folder"), parent);
    const QString alias = makeAlias(QFile::decodeName(absolute.mid(parent.size() + 1)), absolute);
    if (alias.isEmpty() || folder.isEmpty()) return QFile::decodeName(nativePath);
    folders.insert(alias, folder);
    return alias;
}

QString aliasedFolderOf(const QString& path) {
    QMutexLocker locker(&lock);
    return folders.value(path);
}

QByteArray nativeFromPath(const QString& path) {
    QMutexLocker locker(&lock);
    for (auto it = realPaths.cbegin(); it != realPaths.cend(); ++it) {
        if (path == it.key()) return it.value();
        if (path.startsWith(it.key() + u'/'))
            return it.value() + QFile::encodeName(path.mid(it.key().size()));
    }
    return QFile::encodeName(path);
}

void removeAliases() {
    QMutexLocker locker(&lock);
    if (!aliasRoot.isEmpty()) QDir(aliasRoot).removeRecursively();
    aliasRoot.clear();
    realPaths.clear();
    folders.clear();
}

}  // namespace zintu
