/*
 * Delivers requests from a hand-off queue to the running window. attachWindow registers a handler
 * that brings the window forward, posts a warning for refused inputs, then passes files to the
 * controller or opens its picker or palette. Each request comes with a done callback, called
 * straight away for actions and plain activation, and once the intake is idle for files. The
 * window is watched through a guarded pointer, and the queue is detached when the controller is
 * destroyed, since the handler refers to both.
 */
#include "app/HandOff.h"

#include "app/AppController.h"
#include "framework/InputFile.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QPointer>
#include <QQuickWindow>
#include <QTimer>

#include <memory>

namespace zintu {

namespace {

// How long the desktop gets to give the window the focus before it is asked for attention.
constexpr int kFocusGraceMs = 400;

void useStartupId(const QByteArray& id) {
    if (id.isEmpty() || QGuiApplication::platformName() != QLatin1String("xcb")) return;
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    if (!native) return;
    using SetStartupId = void (*)(const char*);
    // The plugin hands its functions out under one generic pointer type.
    if (void* function =
            reinterpret_cast<void*>(native->nativeResourceFunctionForIntegration("setstartupid")))
        reinterpret_cast<SetStartupId>(function)(id.constData());
}

// Calls `done` when the window's intake has taken in everything asked of it so far.
void whenIntakeDone(AppController& controller, HandOffQueue::Done done) {
    if (!controller.isIngesting()) {
        done();
        return;
    }
    // The slot needs its own connection in order to end it, but that exists only once connect has
    // returned, so the handle lives in shared storage filled afterwards. Disconnecting first keeps
    // a later intakeFinished from calling done again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(&controller, &AppController::intakeFinished, &controller,
                                   [connection, done = std::move(done)] {
                                       QObject::disconnect(*connection);
                                       done();
                                   });
}

}  // namespace

void raiseWindow(QQuickWindow& window, const QVariantMap& platformData) {
    const QByteArray token = platformData.value(QStringLiteral("activation-token")).toByteArray();
    // The token and the startup id have to be in place before requestActivate below, which is
    // where the platform can use them to grant the focus.
    if (!token.isEmpty()) qputenv("XDG_ACTIVATION_TOKEN", token);
    useStartupId(platformData.value(QStringLiteral("desktop-startup-id")).toByteArray());
    // Only a minimized window changes state, back to what it was before (maximised stays
    // maximised); show() would make any window normal-sized.
    if (window.windowStates() & Qt::WindowMinimized)
        window.setWindowStates(window.windowStates() & ~Qt::WindowMinimized);
    window.setVisible(true);
    window.raise();
    window.requestActivate();
    QPointer<QQuickWindow> guard(&window);
    QTimer::singleShot(kFocusGraceMs, &window, [guard] {
        // An alert of 0 has no time limit; it lasts until the window becomes active.
        if (guard && !guard->isActive()) guard->alert(0);
    });
}

void attachWindow(HandOffQueue& queue, AppController& controller, QQuickWindow* window) {
    QPointer<QQuickWindow> shown(window);
    queue.attach([&controller, shown](const HandOffRequest& request, HandOffQueue::Done done) {
        if (shown) raiseWindow(*shown, request.platformData);
        if (!request.refused.isEmpty())
            controller.bannerCenter().post(
                Banner(BannerStyle::warning, refusedInputsSummary(request.refused)), 6.0);
        switch (request.kind) {
            case HandOffRequest::Kind::open:
                // The files are handed over before the wait is set up, because whenIntakeDone
                // calls done at once when the intake is idle.
                if (!request.urls.isEmpty()) controller.addHandedOver(request.urls);
                whenIntakeDone(controller, std::move(done));
                return;
            case HandOffRequest::Kind::run:
                if (!request.urls.isEmpty()) controller.handleRunRequest(request.name, request.urls);
                whenIntakeDone(controller, std::move(done));
                return;
            case HandOffRequest::Kind::action:
                if (request.name == QLatin1String("open-files"))
                    controller.openFilePicker();
                else if (request.name == QLatin1String("command-palette"))
                    controller.openPalette();
                break;
            case HandOffRequest::Kind::activate:
                break;
        }
        done();
    });
    // With the queue as context object, this connection also ends if the queue goes first, so
    // detach isn't called on a destroyed queue.
    QObject::connect(&controller, &QObject::destroyed, &queue, [&queue] { queue.detach(); });
}

}  // namespace zintu
