#include "platform/LocalNames.h"

#include "platform/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <optional>
#include <utility>
#include <vector>

namespace zintu {
namespace {

QMutex lock;
QString aliasRoot;                     // this process's folder of aliases
QHash<QString, QByteArray> realPaths;  // alias path -> the bytes it stands for
QHash<QString, QString> folders;       // alias of a file -> the folder its outputs go to
int counter = 0;
// Set with the first alias: until then no path is one, and mapping a path costs no lock.
std::atomic<bool> anyAlias{false};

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
    anyAlias.store(true, std::memory_order_release);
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

namespace {

// The alias `path` is or lies in ("<root>/<n>/<name>", each alias in a folder of its own), and
// where the rest of `path` after it begins; none when it lies in no alias. Under `lock`.
std::optional<std::pair<QHash<QString, QByteArray>::const_iterator, qsizetype>> aliasOf(const QString& path) {
    const qsizetype root = aliasRoot.size();
    if (root == 0 || path.size() <= root + 1 || path[root] != u'/' || !path.startsWith(aliasRoot))
        return std::nullopt;
    const qsizetype numberEnd = path.indexOf(u'/', root + 1);
    if (numberEnd < 0) return std::nullopt;
    qsizetype nameEnd = path.indexOf(u'/', numberEnd + 1);
    if (nameEnd < 0) nameEnd = path.size();
    const auto found = realPaths.constFind(path.left(nameEnd));
    if (found == realPaths.cend()) return std::nullopt;
    return std::pair{found, nameEnd};
}

}  // namespace

QByteArray nativeFromPath(const QString& path) {
    if (anyAlias.load(std::memory_order_acquire)) {
        QMutexLocker locker(&lock);
        if (const auto alias = aliasOf(path))
            return alias->first.value() + nativeFromName(QStringView(path).mid(alias->second));
    }
    return nativeFromName(path);
}

QString fileNameOf(const QString& path) {
    QStringView trimmed(path);
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
    const QString name = trimmed.mid(trimmed.lastIndexOf(u'/') + 1).toString();
    if (!anyAlias.load(std::memory_order_acquire)) return name;
    QMutexLocker locker(&lock);
    const auto alias = aliasOf(trimmed.toString());
    if (!alias || alias->second != trimmed.size()) return name;
    const QByteArray& real = alias->first.value();
    return nameFromNative(real.mid(real.lastIndexOf('/') + 1));
}

QString realPathOf(const QString& path) { return nameFromNative(nativeFromPath(path)); }

QUrl fileUrlFromNative(const QByteArray& absolutePath) {
    // Qt's own form where the bytes read back from it; the bytes percent-encoded one by one where
    // a decoded name would not (a byte that is not UTF-8 would come back as U+FFFD), or where Qt
    // would read the start of the path as a computer's name ("//host/share").
    const QString decoded = QFile::decodeName(absolutePath);
    if (isUtf8Name(absolutePath, decoded)) {
        const QUrl url = QUrl::fromLocalFile(decoded);
        if (url.host().isEmpty() && QFile::encodeName(url.toLocalFile()) == absolutePath) return url;
    }
    return QUrl::fromEncoded("file://" + absolutePath.toPercentEncoding("/"), QUrl::StrictMode);
}

QUrl fileUrlOf(const QString& path) {
    QByteArray native = nativeFromPath(path);
    if (!native.startsWith('/')) native = QFile::encodeName(QDir::currentPath()) + '/' + native;
    return fileUrlFromNative(native);
}

QString openablePath(const QString& path) {
    return holdsStandIns(path) ? pathFromNative(nativeFromPath(path)) : path;
}

QString nameFromNative(const QByteArray& bytes) {
    QString name;
    name.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char lead = data[i];
        int length = 0;
        char32_t point = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            point = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            point = lead & 0x1F;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            point = lead & 0x0F;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            point = lead & 0x07;
            least = 0x10000;
        }
        bool valid = length > 0 && i + length <= size;
        for (int k = 1; valid && k < length; ++k) {
            if ((data[i + k] & 0xC0) != 0x80) valid = false;
            point = (point << 6) | (data[i + k] & 0x3F);
        }
        valid = valid && point >= least && point <= 0x10FFFF && (point < 0xD800 || point > 0xDFFF);
        if (!valid) {
            name.append(QChar(char16_t(0xDC00 + lead)));
            ++i;
            continue;
        }
        name.append(QString::fromUcs4(&point, 1));
        i += length;
    }
    return name;
}

namespace {

// A stand-in, unless it is the second half of a real character.
bool isStandIn(QStringView name, qsizetype i) {
    const char16_t u = name[i].unicode();
    return u >= 0xDC80 && u <= 0xDCFF && (i == 0 || !name[i - 1].isHighSurrogate());
}

}  // namespace

bool holdsStandIns(QStringView name) {
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (isStandIn(name, i)) return true;
    }
    return false;
}

QByteArray nativeFromName(QStringView name) {
    QByteArray bytes;
    qsizetype from = 0;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (!isStandIn(name, i)) continue;
        bytes += name.mid(from, i - from).toUtf8();
        bytes += char(name[i].unicode() - 0xDC00);
        from = i + 1;
    }
    return from == 0 ? name.toUtf8() : bytes + name.mid(from).toUtf8();
}

namespace {

// Empties the folder open at `fd` (and closes it), through its handle and never through a link.
bool removeInside(int fd) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..") names.push_back(name);
    }
    bool all = true;
    for (const QByteArray& name : names) {
        if (::unlinkat(::dirfd(dir), name.constData(), 0) == 0 || errno == ENOENT) continue;
        const int sub =
            ::openat(::dirfd(dir), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) {
            all = false;
            continue;
        }
        all = removeInside(sub) && all;
        if (::unlinkat(::dirfd(dir), name.constData(), AT_REMOVEDIR) != 0) all = false;
    }
    ::closedir(dir);
    return all;
}

}  // namespace

bool removeTree(const QString& path) {
    const QByteArray native = nativeFromPath(path);
    if (::unlink(native.constData()) == 0 || errno == ENOENT) return true;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    const bool emptied = removeInside(fd);
    return ::rmdir(native.constData()) == 0 && emptied;
}

void removeAliases() {
    QMutexLocker locker(&lock);
    if (!aliasRoot.isEmpty()) QDir(aliasRoot).removeRecursively();
    aliasRoot.clear();
    realPaths.clear();
    folders.clear();
    anyAlias.store(false, std::memory_order_release);
}

}  // namespace zintu
