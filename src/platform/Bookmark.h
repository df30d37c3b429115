#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace zintu {

// A remembered file or folder: a small versioned blob holding its absolute path and the device
// and inode it had when remembered. Linux has no sandbox extensions to carry, so a bookmark only
// has to find the item again and tell whether the name now points at something else.
struct ResolvedBookmark {
    QString path;
    bool isStale = false;  // the path now names another item (device or inode changed)
};

// Empty when the item does not exist.
QByteArray makeBookmark(const QString& path);
// For an item whose device and inode (stat, following links) the caller has just read.
QByteArray makeBookmark(const QString& path, quint64 device, quint64 inode);
// None when the blob is not a bookmark or nothing exists at its path any more.
std::optional<ResolvedBookmark> resolveBookmark(const QByteArray& data);

// Stand-in for scoped access to a file the person handed in. Every file a process can name is
// already accessible to it here, so access is always granted; callers still bracket every read
// with one so that the place where access would be checked stays visible.
class ScopedAccess {
public:
    explicit ScopedAccess(const QString& path) { Q_UNUSED(path); }
    ScopedAccess(const ScopedAccess&) = delete;
    ScopedAccess& operator=(const ScopedAccess&) = delete;
    bool granted() const { return true; }
};

}  // namespace zintu
