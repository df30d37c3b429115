#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QFileDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>

namespace zintu {

// The fallback for the pickers when the desktop offers no dialog of its own. Where the desktop has
// one (the portal, GTK or KDE, through Qt's platform theme) the window uses Qt Quick's dialogs,
// which hand over to it; where it has none, Qt Quick's own fallback picks one file at a time, so
// this one shows Qt's widget dialog instead, which takes several, with the window's readable
// selection colours.
class FilePicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool usesDesktopDialog READ usesDesktopDialog CONSTANT)
public:
    explicit FilePicker(QObject* parent = nullptr);
    ~FilePicker() override;

    // True when the pickers should be Qt Quick's (which hand over to the desktop's dialog), and
    // also where no widget dialog can be made (the process has no widget application).
    static bool usesDesktopDialog();

    // `selection` and `selectedText` colour the chosen rows.
    Q_INVOKABLE void openFiles(QQuickWindow* parent, const QString& title, const QColor& selection,
                               const QColor& selectedText);
    Q_INVOKABLE void chooseFolder(QQuickWindow* parent, const QString& title, const QUrl& start,
                                  const QColor& selection, const QColor& selectedText);

    // The dialog on screen, for the tests that drive it.
    QFileDialog* dialog() const { return m_dialog; }

Q_SIGNALS:
    void filesChosen(const QList<QUrl>& urls);
    void folderChosen(const QUrl& folder);
    void canceled();

private:
    QFileDialog* show(QQuickWindow* parent, const QString& title, const QColor& selection,
                      const QColor& selectedText);
    QPointer<QFileDialog> m_dialog;
};

}  // namespace zintu
