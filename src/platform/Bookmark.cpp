#include "platform/Bookmark.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <algorithm>

namespace zintu {

namespace {

constexpr char kMagic[4] = {'Z', 'B', 'M', 'K'};
constexpr quint8 kVersion = 1;
// Pinned so a blob written by one Qt release still reads in the next.
constexpr QDataStream::Version kStreamVersion = QDataStream::Qt_6_0;

std::optional<struct stat> statFollowingLinks(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return std::nullopt;
    return st;
}

char* putBigEndian(char* at, quint64 value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) *at++ = char((value >> shift) & 0xFF);
    return at;
}

// What a QDataStream of kStreamVersion writes for the magic, the version, the path and the two
// numbers (which resolveBookmark reads back with one), written out directly: a stream over a byte
// array costs more than the rest of taking a file in.
QByteArray blobFor(const QString& absolute, quint64 device, quint64 inode) {
    QByteArray blob(qsizetype(sizeof kMagic) + 1 + 4 + 2 * absolute.size() + 16, Qt::Uninitialized);
    char* at = std::copy(kMagic, kMagic + sizeof kMagic, blob.data());
    *at++ = char(kVersion);
    at = putBigEndian(at, quint64(absolute.size()) * 2, 4);
    for (const QChar c : absolute) at = putBigEndian(at, c.unicode(), 2);
    at = putBigEndian(at, device, 8);
    putBigEndian(at, inode, 8);
    return blob;
}

// Whether the path is absolute and QDir::cleanPath gives it back as it is: no empty, "." or ".."
// component and no slash at the end.
bool isCleanAbsolute(QStringView path) {
    if (!path.startsWith(u'/')) return false;
    if (path.size() == 1) return true;
    qsizetype start = 1;
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/') continue;
        const QStringView component = path.sliced(start, i - start);
        if (component.isEmpty() || component == u"." || component == u"..") return false;
        start = i + 1;
    }
    return true;
}

// The absolute form a bookmark keeps, without a file-system entry made for a path that is in that
// form already.
QString absoluteClean(const QString& path) {
    return isCleanAbsolute(path) ? path : QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

QByteArray makeBookmark(const QString& path) {
    if (path.isEmpty()) return {};
    const QString absolute = absoluteClean(path);
    const auto st = statFollowingLinks(absolute);
    if (!st) return {};
    return blobFor(absolute, quint64(st->st_dev), quint64(st->st_ino));
}

QByteArray makeBookmark(const QString& path, quint64 device, quint64 inode) {
    if (path.isEmpty()) return {};
    return blobFor(absoluteClean(path), device, inode);
}

std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& data) {
    QDataStream in(data);
    in.setVersion(kStreamVersion);
    char magic[sizeof kMagic] = {};
    if (in.readRawData(magic, sizeof magic) != sizeof magic ||
        !std::equal(magic, magic + sizeof magic, kMagic))
        return std::nullopt;
    quint8 version = 0;
    QString path;
    quint64 device = 0;
    quint64 inode = 0;
    in >> version;
    if (in.status() != QDataStream::Ok || version != kVersion) return std::nullopt;
    in >> path >> device >> inode;
    if (in.status() != QDataStream::Ok || !in.atEnd() || !QDir::isAbsolutePath(path)) return std::nullopt;

    const auto st = statFollowingLinks(path);
    if (!st) return std::nullopt;
    return ResolvedBookmark{path, quint64(st->st_dev) != device || quint64(st->st_ino) != inode};
}

}  // namespace zintu
