#include "app/Window.h"

#include "app/AppController.h"
#include "app/PageThumbnails.h"
#include "framework/OperationRegistry.h"
#include "framework/OperationRunner.h"
#include "platform/Settings.h"
#include "ui/IconCatalog.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace zintu {

PasteMonitor::PasteMonitor(QQuickWindow* window) : QObject(window), m_window(window) {
    window->installEventFilter(this);
}

bool PasteMonitor::isPasteKey(const QKeyEvent& event) {
    if (!(event.modifiers() & Qt::ControlModifier)) return false;
    if (event.key() == Qt::Key_V) return true;
    return event.text().toLower() == QLatin1String("v");
}

bool PasteMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (isPasteKey(*key)) {
            QQuickItem* focus = m_window->activeFocusItem();
            const bool editing =
                focus && (focus->inherits("QQuickTextInput") || focus->inherits("QQuickTextEdit"));
            if (!editing) {
                Q_EMIT pasteRequested();
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

int initialWindowSide(const QRect& availableGeometry) {
    const double area = double(availableGeometry.width()) * double(availableGeometry.height());
    const double side = std::sqrt(area) / 2.0;
    if (side <= 560.0) return 560;
    if (side > 700.0) return 700;
    return int(std::lround(side));
}

QSize fittedWindowSize(const QSize& wanted, const QSize& minimum, const QSize& available) {
    return wanted.expandedTo(minimum).boundedTo(available);
}

QRect geometryOnScreen(const QRect& client, const QMargins& frame, const QSize& wanted,
                       const QRect& available) {
    const QSize room = available.size().shrunkBy(frame);
    if (room.isEmpty()) return client;
    QRect outer(client.topLeft() - QPoint(frame.left(), frame.top()),
                client.size().expandedTo(wanted).boundedTo(room).grownBy(frame));
    outer.moveLeft(std::clamp(outer.left(), available.left(), available.right() + 1 - outer.width()));
    outer.moveTop(std::clamp(outer.top(), available.top(), available.bottom() + 1 - outer.height()));
    return outer.marginsRemoved(frame);
}

void SheetRoom::make(QQuickWindow* window, QSize wanted) {
    if (!window || !window->screen()) return;
    // A maximised window has all the room there is, and is no size to give back.
    if (window->visibility() == QWindow::Maximized || window->visibility() == QWindow::FullScreen) return;
    const QRect client = window->geometry();
    const QRect target =
        geometryOnScreen(client, window->frameMargins(), wanted, window->screen()->availableGeometry());
    if (target == client) return;
    if (m_window != window || m_before.isNull()) m_before = client;
    m_window = window;
    window->setGeometry(target);
}

void SheetRoom::giveBack() {
    if (m_window && !m_before.isNull() && m_window->visibility() == QWindow::Windowed)
        m_window->setGeometry(m_before);
    m_before = QRect();
}

QQuickWindow* createMainWindow(QQmlEngine& engine, AppController& controller) {
    IconCatalog::fontFamily();  // the symbol font is there before the first glyph is laid out
    if (!engine.imageProvider(PDFThumbnailProvider::providerName()))
        engine.addImageProvider(PDFThumbnailProvider::providerName(), new PDFThumbnailProvider);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/Zintu/App/Main.qml")));
    if (component.isError()) {
        // A broken QML module is a build fault; say what it is rather than open nothing.
        for (const QQmlError& error : component.errors()) qCritical("%s", qPrintable(error.toString()));
        return nullptr;
    }
    QObject* object = component.createWithInitialProperties(
        {{QStringLiteral("controller"), QVariant::fromValue(&controller)}});
    auto* window = qobject_cast<QQuickWindow*>(object);
    if (!window) {
        delete object;
        return nullptr;
    }
    // New banners are announced to assistive technologies as alerts of the window.
    QObject::connect(&controller.bannerCenter(), &BannerCenter::announcementRequested, window,
                     [window](const QString&, bool) {
                         QAccessibleEvent alert(window, QAccessible::Alert);
                         QAccessible::updateAccessibility(&alert);
                     });
    auto* monitor = new PasteMonitor(window);
    QObject::connect(monitor, &PasteMonitor::pasteRequested, &controller, &AppController::paste);
    return window;
}

namespace {

// The window manager's frame is known only once the window is on screen: the size chosen before
// fits the client area, and a title bar on top may still push the frame past the screen's edge.
// At the first exposure the window shrinks by what its frame adds and the frame moves inside.
class FrameFitter : public QObject {
public:
    FrameFitter(QQuickWindow& window, const QRect& available)
        : QObject(&window), m_window(window), m_available(available) {
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_window && event->type() == QEvent::Expose && m_window.isExposed()) {
            m_window.removeEventFilter(this);
            fit();
            deleteLater();
        }
        return false;
    }

private:
    void fit() {
        const QMargins margins = m_window.frameMargins();
        if (m_available.contains(m_window.frameGeometry())) return;
        const QSize room = m_available.size().shrunkBy(margins);
        if (room.isEmpty()) return;
        m_window.setMinimumSize(m_window.minimumSize().boundedTo(room));
        const QRect client(m_window.framePosition() + QPoint(margins.left(), margins.top()), m_window.size());
        const QRect target = geometryOnScreen(client, margins, QSize(), m_available);
        m_window.resize(target.size());
        m_window.setFramePosition(target.topLeft() - QPoint(margins.left(), margins.top()));
    }

    QQuickWindow& m_window;
    const QRect m_available;
};

}  // namespace

void configureWindow(QQuickWindow& window) {
    QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    QSize wanted = window.size();
    bool centre = false;
    if (!settings::value(QString::fromLatin1(settings::kDidSetInitialWindowSize)).toBool()) {
        // Recorded before the screen is looked at: the sizing is tried at most once per installation.
        settings::setValue(QString::fromLatin1(settings::kDidSetInitialWindowSize), true);
        if (screen) {
            const int side = initialWindowSide(available);
            wanted = QSize(side, side);
            centre = true;
        }
    }
    if (!screen) return;
    // A screen smaller than the window's minimum lowers the minimum: all of the window stays
    // reachable.
    window.setMinimumSize(window.minimumSize().boundedTo(available.size()));
    const QSize size = fittedWindowSize(wanted, window.minimumSize(), available.size());
    if (size != wanted) centre = true;
    window.resize(size);
    if (centre)
        window.setPosition(available.topLeft() + QPoint((available.width() - size.width()) / 2,
                                                        (available.height() - size.height()) / 2));
    if (!window.isVisible()) new FrameFitter(window, available);
}

void prepareWindowApplication() {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

int runWindow(QGuiApplication& app, const QStringList& files,
              const std::function<void(AppController&, QQuickWindow&)>& ready) {
    QGuiApplication::setApplicationName(QStringLiteral("zintu"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Zintu"));
    QGuiApplication::setDesktopFileName(QStringLiteral("com.wexolan.zintu"));
    if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) QQuickStyle::setStyle(controlsStyle());

    QQmlApplicationEngine engine;
    AppController controller(OperationRegistry::shared(), BannerCenter::shared());
    QQuickWindow* window = createMainWindow(engine, controller);
    if (!window) return 1;
    configureWindow(*window);
    window->show();

    QList<QUrl> urls;
    for (const QString& f : files) urls.append(QUrl::fromLocalFile(QFileInfo(f).absoluteFilePath()));
    if (!urls.isEmpty()) controller.ingest(urls);
    if (ready) ready(controller, *window);

    const int status = app.exec();
    delete window;
    // Work still under way on the runner's threads or drawing previews ends while the
    // application, its fonts and its paint engines are still there.
    OperationRunner::shared().endThreads();
    return status;
}

}  // namespace zintu
