#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <QUrl>

namespace zintu {

// Qt holds paths as Unicode, but Linux names are bytes, and a name that is not valid UTF-8 has no
// QString that Qt's file classes reach. Such a path is taken in through an alias: a symbolic link
// with a readable name in a private folder of this process, pointing at the real bytes. Outputs
// made from it go beside the real file, and printing maps alias paths back to the real bytes.
//
// Where the bytes themselves matter (a name an output or an archive entry takes from the
// original, a path opened with the system's own calls), a name is held with stand-ins: UTF-8
// where the bytes are valid, and each other byte as the lone surrogate U+DC80 + byte, which no
// real text holds. nativeFromName gives the bytes back, so no name is lost or merged with another.

// The text of a name's bytes, with stand-ins for the bytes that are not UTF-8.
QString nameFromNative(const QByteArray& bytes);
// The bytes of a name held with stand-ins (plain UTF-8 for any other text).
QByteArray nativeFromName(QStringView name);
// Whether the name holds stand-ins: its bytes are not UTF-8, and Qt's file classes can't open it.
bool holdsStandIns(QStringView name);

// Whether Qt's QString form of these bytes names them exactly (valid UTF-8).
bool isUtf8Name(const QByteArray& nativeName);
// The same for bytes the caller has decoded already (QFile::decodeName).
bool isUtf8Name(const QByteArray& nativeName, const QString& decoded);

// The path as Qt can use it: the decoded path when the bytes are valid UTF-8, else an alias to it
// (the bytes as given when no alias can be made, so the caller reports it as unreadable).
QString pathFromNative(const QByteArray& nativePath);

// `path` as Qt's file classes can open it: itself, or an alias when it holds stand-ins.
QString openablePath(const QString& path);

// The folder outputs made from `path` belong in: the real file's folder for an alias (itself an
// alias when its bytes are not UTF-8), else the path's own folder. Empty when `path` is no alias.
QString aliasedFolderOf(const QString& path);

// The bytes `path` stands for: any alias prefix replaced by the real bytes, stand-ins by theirs.
// What every call of the system's own that takes a path is given.
QByteArray nativeFromPath(const QString& path);

// `path` as the file system has it, with stand-ins: the real file's path for an alias. For text
// that names the file (a report) and for the system's own calls, not for Qt's file classes.
QString realPathOf(const QString& path);

// The last component of `path` as the file system has it, with stand-ins: the real file's name
// for an alias. What a name made from the file's name starts from.
QString fileNameOf(const QString& path);

// The file URL of what `path` names, by its bytes: the real file for an alias (which goes with the
// process), and a name that is not UTF-8 percent-encoded byte for byte, so that whoever it is
// handed to (a drop on a file manager, a file manager asked to show it) reaches the file itself and
// copies it under its own name. A relative path is taken from the working folder.
QUrl fileUrlOf(const QString& path);
// The same for an absolute path given as bytes.
QUrl fileUrlFromNative(const QByteArray& absolutePath);

// Removes a file, a link (never what it points at) or a folder with everything in it, each name by
// its bytes, so that nothing whose name is not UTF-8 stays behind. False when something stayed.
bool removeTree(const QString& path);

// Removes this process's aliases (at exit).
void removeAliases();

}  // namespace zintu
