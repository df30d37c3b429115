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

QByteArray blobFor(const QString& absolute, quint64 device, quint64 inode) {
    QByteArray blob;
    QDataStream out(&blob, QIODevice::WriteOnly);
    out.setVersion(kStreamVersion);
    out.writeRawData(kMagic, sizeof kMagic);
    out << kVersion << absolute << device << inode;
    return blob;
}

}  // namespace

QByteArray makeBookmark(const QString& path) {
    if (path.isEmpty()) return {};
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    const auto st = statFollowingLinks(absolute);
    if (!st) return {};
    return blobFor(absolute, quint64(st->st_dev), quint64(st->st_ino));
}

QByteArray makeBookmark(const QString& path, quint64 device, quint64 inode) {
    if (path.isEmpty()) return {};
    return blobFor(QDir::cleanPath(QFileInfo(path).absoluteFilePath()), device, inode);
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
