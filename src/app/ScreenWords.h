#pragma once

#include "framework/DisplayText.h"
#include "platform/LocalNames.h"

#include <QtQml/qqmlregistration.h>
#include <QDir>
#include <QObject>
#include <QString>

#include <cmath>

namespace zintu {

// The words on screen that name something of the desktop: what this system calls the file
// manager, its commands and the shortcuts; and the window's phrases that take a name or a number,
// composed here so that the views only bind. One table, used by the C++ and the QML alike.
namespace words {
inline QString fileManager() { return QStringLiteral("Files"); }
inline QString showInFolder() { return QStringLiteral("Show in Folder"); }
inline QString showAllInFolder() { return QStringLiteral("Show All in Folder"); }
inline QString open() { return QStringLiteral("Open"); }
inline QString computer() { return QStringLiteral("computer"); }
inline QString settings() { return QStringLiteral("Settings"); }
inline QString openFilesShortcut() { return QStringLiteral("Ctrl+O"); }
inline QString paletteShortcut() { return QStringLiteral("Ctrl+K"); }

// What the desktop calls the program that shows a PDF.
inline QString pdfViewer() { return QStringLiteral("your PDF viewer"); }
inline QString openPages() { return QStringLiteral("Double-click to open page(s) in ") + pdfViewer(); }
inline QString doubleClickToOpen() { return QStringLiteral("Double-click to ") + open().toLower(); }
inline QString clickToPreview() {
    return QStringLiteral("Click to preview · double-click to ") + open().toLower();
}
inline QString dropZoneHelp() {
    return QStringLiteral("Opens the file picker when activated. You can also drop files from ") +
           fileManager() + u'.';
}
inline QString pressToChoose() {
    return QStringLiteral("or press ") + openFilesShortcut() + QStringLiteral(" to choose");
}
// "Show in Folder: report.pdf", the name of a file's reveal button.
inline QString showInFolderFor(const QString& name) { return showInFolder() + QStringLiteral(": ") + name; }
inline QString removeFromList(const QString& name) {
    return QStringLiteral("Remove ") + name + QStringLiteral(" from list");
}
inline QString outputFile(const QString& name) { return QStringLiteral("Output file ") + name; }
inline QString runOperation(const QString& title) { return QStringLiteral("Run ") + title; }
inline QString cancelOperation(const QString& title) { return QStringLiteral("Cancel ") + title; }
inline QString running(const QString& title) { return QStringLiteral("Running ") + title; }
inline QString operationOptions(const QString& title) { return title + QStringLiteral(" options"); }
inline QString saveTo(const QString& destination) { return QStringLiteral("Save to ") + destination; }
// The folder that takes what is made from pasted and scanned files, by the name a person knows it by.
inline QString keptFolderName(const QString& folder) {
    if (QDir::cleanPath(folder) == QDir::cleanPath(QDir::homePath()))
        return QStringLiteral("your home folder");
    const QString name = QDir::cleanPath(folder).section(u'/', -1);
    return name.isEmpty() ? folder : name;
}
// The body of the panel of an operation without settings, which waits there for Run: what Run
// will do it to, the file by name when there is one (by its bytes, as the list shows it).
inline QString noSettings(const QString& title, const QStringList& paths) {
    const QString what = paths.size() == 1
                             ? withEscapedControls(fileNameOf(paths.first()))
                             : QString(QString::number(paths.size()) + QStringLiteral(" listed files"));
    return title + QStringLiteral(" has no settings. Run starts it on ") + what + u'.';
}
inline QString droppedFiles(int count) {
    return QStringLiteral("Dropped files, ") + quantity(count, u"item");
}
// The preview's name: the file name of `path`, as the list shows it, and how to open it.
inline QString previewOf(const QString& path) {
    return QStringLiteral("Preview of ") + withEscapedControls(fileNameOf(path)) + QStringLiteral(". ") +
           doubleClickToOpen() + u'.';
}
// Whole percents, cut rather than rounded: 0.999 is "99 percent complete".
inline QString percentComplete(double fraction) {
    const double percent = std::trunc(fraction * 100);
    return QString::number(percent == 0 ? 0.0 : percent, 'f', 0) + QStringLiteral(" percent complete");
}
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
    Q_PROPERTY(QString doubleClickToOpen READ doubleClickToOpen CONSTANT)
    Q_PROPERTY(QString clickToPreview READ clickToPreview CONSTANT)
    Q_PROPERTY(QString dropZoneHelp READ dropZoneHelp CONSTANT)
    Q_PROPERTY(QString pressToChoose READ pressToChoose CONSTANT)
public:
    using QObject::QObject;
    static QString fileManager() { return words::fileManager(); }
    static QString showInFolder() { return words::showInFolder(); }
    static QString showAllInFolder() { return words::showAllInFolder(); }
    static QString open() { return words::open(); }
    static QString openFilesShortcut() { return words::openFilesShortcut(); }
    static QString paletteShortcut() { return words::paletteShortcut(); }
    static QString doubleClickToOpen() { return words::doubleClickToOpen(); }
    static QString clickToPreview() { return words::clickToPreview(); }
    static QString dropZoneHelp() { return words::dropZoneHelp(); }
    static QString pressToChoose() { return words::pressToChoose(); }

    Q_INVOKABLE static QString showInFolderFor(const QString& name) { return words::showInFolderFor(name); }
    Q_INVOKABLE static QString removeFromList(const QString& name) { return words::removeFromList(name); }
    Q_INVOKABLE static QString outputFile(const QString& name) { return words::outputFile(name); }
    Q_INVOKABLE static QString runOperation(const QString& title) { return words::runOperation(title); }
    Q_INVOKABLE static QString cancelOperation(const QString& title) { return words::cancelOperation(title); }
    Q_INVOKABLE static QString running(const QString& title) { return words::running(title); }
    Q_INVOKABLE static QString operationOptions(const QString& title) {
        return words::operationOptions(title);
    }
    Q_INVOKABLE static QString saveTo(const QString& destination) { return words::saveTo(destination); }
    Q_INVOKABLE static QString noSettings(const QString& title, const QStringList& paths) {
        return words::noSettings(title, paths);
    }
    Q_INVOKABLE static QString droppedFiles(int count) { return words::droppedFiles(count); }
    Q_INVOKABLE static QString previewOf(const QString& path) { return words::previewOf(path); }
    Q_INVOKABLE static QString percentComplete(double fraction) { return words::percentComplete(fraction); }
};

}  // namespace zintu
