#pragma once

#include <QtQml/qqmlregistration.h>
#include <QMargins>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QRect>
#include <QStringList>

#include <functional>

class QGuiApplication;
class QKeyEvent;
class QQmlEngine;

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

// The size a window that wants `wanted` and may not be smaller than `minimum` takes on a screen
// whose free area is `available`: as wanted where it fits, else as large as the area, down to the
// area itself when even the minimum does not fit.
QSize fittedWindowSize(const QSize& wanted, const QSize& minimum, const QSize& available);

// Where a window whose client area is `client` and whose window-manager frame adds `frame` goes to
// be at least `wanted` (its client area) with all of its frame inside `available`: grown as far as
// the area allows, shrunk where it is larger, and moved only as far as it must.
QRect geometryOnScreen(const QRect& client, const QMargins& frame, const QSize& wanted,
                       const QRect& available);

// Room for a sheet over the window: the window grows to the size the sheet asks for, as far as its
// screen allows, and gets back the geometry it had once the sheet is closed. What still does not
// fit, the sheet scrolls.
class SheetRoom : public QObject {
    Q_OBJECT
    QML_ELEMENT
public:
    using QObject::QObject;
    Q_INVOKABLE void make(QQuickWindow* window, QSize wanted);
    Q_INVOKABLE void giveBack();

private:
    QPointer<QQuickWindow> m_window;
    QRect m_before;
};

// The Qt Quick Controls style of the window: Fusion with control edges that stand out in light and
// dark palettes alike.
inline QString controlsStyle() { return QStringLiteral("Zintu.Style"); }

// What the window's process sets before its application object exists: a page printed to PDF
// starts the web engine later, in this process, and Qt wants its contexts shared and drawn with
// OpenGL from the start.
void prepareWindowApplication();

// Loads the window's QML with its controller. Returns the window, or nullptr when it failed.
QQuickWindow* createMainWindow(QQmlEngine& engine, AppController& controller);

// Sizes the window once per installation and centres it; at every start, fits it to the screen's
// free area (a large scale factor can leave less room than the window's default size).
void configureWindow(QQuickWindow& window);

// The desktop application: the window, with these files taken in. `ready` is called once the
// window is shown, for what reaches it from outside to start arriving. Returns the exit status.
int runWindow(QGuiApplication& app, const QStringList& files,
              const std::function<void(AppController&, QQuickWindow&)>& ready = {});

}  // namespace zintu
