#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace zintu {

// The words on screen that name something of the desktop: what this system calls the file
// manager, its commands and the shortcuts. One table, used by the C++ and the QML alike.
namespace words {
inline QString fileManager() { return QStringLiteral("Files"); }
inline QString showInFolder() { return QStringLiteral("Show in Folder"); }
inline QString showAllInFolder() { return QStringLiteral("Show All in Folder"); }
inline QString open() { return QStringLiteral("Open"); }
inline QString computer() { return QStringLiteral("computer"); }
inline QString settings() { return QStringLiteral("Settings"); }
inline QString openFilesShortcut() { return QStringLiteral("Ctrl+O"); }
inline QString paletteShortcut() { return QStringLiteral("Ctrl+K"); }
}  // namespace words

class ScreenWords : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Words)
    QML_SINGLETON
    Q_PROPERTY(QString fileManager READ fileManager CONSTANT)
    Q_PROPERTY(QString showInFolder READ showInFolder CONSTANT)
    Q_PROPERTY(QString showAllInFolder READ showAllInFolder CONSTANT)
    Q_PROPERTY(QString open READ open CONSTANT)
    Q_PROPERTY(QString openFilesShortcut READ openFilesShortcut CONSTANT)
    Q_PROPERTY(QString paletteShortcut READ paletteShortcut CONSTANT)
public:
    using QObject::QObject;
    static QString fileManager() { return words::fileManager(); }
    static QString showInFolder() { return words::showInFolder(); }
    static QString showAllInFolder() { return words::showAllInFolder(); }
    static QString open() { return words::open(); }
    static QString openFilesShortcut() { return words::openFilesShortcut(); }
    static QString paletteShortcut() { return words::paletteShortcut(); }
};

}  // namespace zintu
