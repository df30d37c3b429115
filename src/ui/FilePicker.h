#pragma once

#include <QtQml/qqmlregistration.h>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QStringList>
#include <QUrl>

class QFileDialog;

namespace zintu {

// The one way a view asks for files, a folder or a place to save. Qt's file dialog hands over to
// the desktop's own (the portal, or GTK or KDE through Qt's platform theme) where there is one, and
// shows its widget dialog where there is none: Places, a typed path, a Save button that says so,
// and the window's readable selection colours. One dialog at a time per picker, modal to `parent`.
class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit FilePicker(QObject* parent = nullptr);
    ~FilePicker() override;

    // `nameFilters` as Qt's dialogs take them: "Movies (*.mp4 *.mov)".
    Q_INVOKABLE void openFiles(QQuickWindow* parent, const QString& title);
    Q_INVOKABLE void openFile(QQuickWindow* parent, const QString& title, const QStringList& nameFilters);
    // Starts in `start`, a local path, when it is one.
    Q_INVOKABLE void chooseFolder(QQuickWindow* parent, const QString& title, const QString& start);
    // Starts in `folder` (the default save folder when it is not a local folder) with
    // `suggestedName` filled in; asks before a file is replaced.
    Q_INVOKABLE void saveFile(QQuickWindow* parent, const QString& title, const QUrl& folder,
                              const QString& suggestedName);

    // Where a Save dialog starts when nothing else says: the folder the last one saved into while
    // it is still there to save into, else Documents, else the home folder.
    static QString defaultSaveFolder();

    // The dialog on screen, for the tests that drive it.
    QFileDialog* dialog() const;

Q_SIGNALS:
    void filesChosen(const QList<QUrl>& urls);
    // openFile and saveFile.
    void fileChosen(const QUrl& url);
    void folderChosen(const QUrl& folder);
    void canceled();

private:
    QFileDialog* show(QQuickWindow* parent, const QString& title);
    QPointer<QFileDialog> m_dialog;
};

}  // namespace zintu
