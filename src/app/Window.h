#pragma once

#include <QObject>
#include <QRect>
#include <QStringList>

class QGuiApplication;
class QKeyEvent;
class QQmlEngine;
class QQuickWindow;

namespace zintu {

class AppController;

// Ctrl+V (Shift or not) outside text editing asks the window to paste files or an image; inside a
// text field the key goes on to the field.
class PasteMonitor : public QObject {
    Q_OBJECT
public:
    explicit PasteMonitor(QQuickWindow* window);
    static bool isPasteKey(const QKeyEvent& event);

Q_SIGNALS:
    void pasteRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QQuickWindow* m_window;
};

// The side of the square window given once per installation: half the square root of the
// screen's available area, from 560 to 700.
int initialWindowSide(const QRect& availableGeometry);

// Loads the window's QML with its controller. Returns the window, or nullptr when it failed.
QQuickWindow* createMainWindow(QQmlEngine& engine, AppController& controller);

// Sizes the window once per installation and centres it.
void configureWindow(QQuickWindow& window);

// The desktop application: the window, with these files taken in. Returns the exit status.
int runWindow(QGuiApplication& app, const QStringList& files);

}  // namespace zintu
