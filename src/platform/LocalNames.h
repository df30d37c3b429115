#pragma once

#include <QByteArray>
#include <QString>

namespace zintu {

// Qt holds paths as Unicode, but Linux names are bytes, and a name that is not valid UTF-8 has no
// QString that reaches it. Such a path is taken in through an alias: a symbolic link with a
// readable name in a private folder of this process, pointing at the real bytes. Outputs made
// from it go beside the real file, and printing maps alias paths back to the real bytes.

// Whether Qt's QString form of these bytes names them exactly (valid UTF-8).
bool isUtf8Name(const QByteArray& nativeName);
// The same for bytes the caller has decoded already (QFile::decodeName).
bool isUtf8Name(const QByteArray& nativeName, const QString& decoded);

// The path as Qt can use it: the decoded path when the bytes are valid UTF-8, else an alias to it
// (the bytes as given when no alias can be made, so the caller reports it as unreadable).
QString pathFromNative(const QByteArray& nativePath);

// The folder outputs made from `path` belong in: the real file's folder for an alias (itself an
// alias when its bytes are not UTF-8), else the path's own folder. Empty when `path` is no alias.
QString aliasedFolderOf(const QString& path);

// The bytes `path` stands for, with any alias prefix replaced by the real bytes.
QByteArray nativeFromPath(const QString& path);

// Removes this process's aliases (at exit).
void removeAliases();

}  // namespace zintu
