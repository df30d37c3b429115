#include "platform/TempFolders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace zintu {

namespace {

constexpr int kAttempts = 100;

[[noreturn]] void refuse(const QString& message) { throw std::runtime_error(message.toStdString()); }

[[noreturn]] void fail(const QString& what, const QString& path, int error) {
    refuse(what + u' ' + path + u": " + QString::fromLocal8Bit(std::strerror(error)));
}

// Makes `path` 0700 if it is missing, then refuses it unless it is a real folder of ours that no
// one else can enter: a planted link or an open folder would let another user read or swap what
// we stage there. Empty when the folder is missing and cannot be made there (a read-only home, a
// parent that is not a folder), so that the caller may look elsewhere; a folder that is there and
// is not ours is refused, never passed over.
QString privateFolderAt(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) return {};

    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        fail(QStringLiteral("Cannot inspect the private folder"), path, errno);
    if (!S_ISDIR(st.st_mode)) refuse(u"Not a real folder: " + path);
    if (st.st_uid != ::getuid()) refuse(u"Private folder owned by another user: " + path);
    if ((st.st_mode & 077) != 0) refuse(u"Private folder open to other users: " + path);
    return path;
}

QString ensurePrivateFolder(const QString& path) {
    const QString folder = privateFolderAt(path);
    if (folder.isEmpty()) fail(QStringLiteral("Cannot create the private folder"), path, errno);
    return folder;
}

QString randomName() {
    static constexpr char16_t kAlphabet[] = u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    constexpr int kAlphabetSize = int(std::size(kAlphabet)) - 1;
    QString name(12, Qt::Uninitialized);
    for (QChar& c : name) c = kAlphabet[QRandomGenerator::global()->bounded(kAlphabetSize)];
    return name;
}

void requireNoSeparator(const QString& part, const char* what) {
    if (part.contains(u'/') || part.contains(QChar(0)))
        throw std::invalid_argument(std::string(what) + " must not contain '/' or NUL");
}

}  // namespace

QString temporaryRoot() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir()) {
        const QString folder = privateFolderAt(QDir::cleanPath(runtime + QStringLiteral("/zintu")));
        if (!folder.isEmpty()) return folder;
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    if (!cache.isEmpty() && QDir().mkpath(cache + QStringLiteral("/zintu"))) {
        const QString folder = privateFolderAt(cache + QStringLiteral("/zintu/tmp"));
        if (!folder.isEmpty()) return folder;
    }
    // A home that can't be written to (read-only, or not there) holds no working data: the system's
    // temporary folder does, in a folder named for this user alone.
    return ensurePrivateFolder(QDir::tempPath() + QStringLiteral("/zintu-") + QString::number(::getuid()));
}

QString temporaryFolder(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..")
        throw std::invalid_argument("A temporary folder name must not be empty, '.' or '..'");
    requireNoSeparator(name, "A temporary folder name");
    return ensurePrivateFolder(temporaryRoot() + u'/' + name);
}

QString createTemporaryFile(const QString& prefix, const QString& suffix, const QString& folder) {
    requireNoSeparator(prefix, "A temporary file prefix");
    requireNoSeparator(suffix, "A temporary file suffix");
    const QString dir = folder.isEmpty() ? temporaryRoot() : folder;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QString path = dir + u'/' + prefix + randomName() + suffix;
        const int fd = ::open(QFile::encodeName(path).constData(),
                              O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) fail(QStringLiteral("Cannot create a temporary file in"), dir, errno);
    }
    fail(QStringLiteral("No free temporary file name in"), dir, EEXIST);
}

QString createTemporaryDirectory(const QString& prefix) {
    requireNoSeparator(prefix, "A temporary folder prefix");
    const QString dir = temporaryRoot();
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const QString path = dir + u'/' + prefix + randomName();
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0) return path;
        if (errno != EEXIST) fail(QStringLiteral("Cannot create a temporary folder in"), dir, errno);
    }
    fail(QStringLiteral("No free temporary folder name in"), dir, EEXIST);
}

}  // namespace zintu
