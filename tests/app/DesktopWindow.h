#pragma once

// The window as the program makes it, for the test suites that run on a private X server with a
// window manager (on-desktop.sh): every operation registered, a banner centre whose banners stay
// until the test dismisses them, and the test's own engine and controller.

#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/OperationRegistry.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace zintu::testing {

inline QQuickItem* findItem(QQuickWindow* window, const QString& name) {
    if (auto* item = window->contentItem()->findChild<QQuickItem*>(name)) return item;
    return window->findChild<QQuickItem*>(name);
}

inline bool isInside(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (p == ancestor) return true;
    return false;
}

struct DesktopWindow {
    std::unique_ptr<BannerCenter> banners;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<AppController> controller;
    QQuickWindow* window = nullptr;

    // Shown at `size`, exposed and active; false when any of it did not happen.
    bool open(QSize size) {
        if (QGuiApplication::platformName() != QLatin1String("xcb")) return false;
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        qInstallMessageHandler(recordQuickWarnings);
        banners =
            std::make_unique<BannerCenter>([](std::chrono::milliseconds, QObject*, std::function<void()>) {});
        engine = std::make_unique<QQmlEngine>();
        controller = std::make_unique<AppController>(OperationRegistry::shared(), *banners);
        window = createMainWindow(*engine, *controller);
        if (!window) return false;
        window->resize(size);
        window->show();
        if (!QTest::qWaitForWindowExposed(window)) return false;
        window->requestActivate();
        return QTest::qWaitForWindowActive(window);
    }

    void close() {
        delete window;
        window = nullptr;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        engine.reset();
        controller.reset();
        qInstallMessageHandler(nullptr);
    }

    // The files listed; false when the list did not take them in time.
    bool ingest(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
        QSignalSpy done(controller.get(), &AppController::intakeFinished);
        controller->ingest(urls);
        return done.wait(kEventually);
    }
};

// A desktop test's main(): settings in a throwaway home, the style the window uses.
template <class Test>
int runDesktopTest(int argc, char** argv) {
    QTemporaryDir home;
    isolateEnvironment(home.path());
    qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
    prepareWindowApplication();
    QGuiApplication app(argc, argv);
    Test test;
    return QTest::qExec(&test, argc, argv);
}

}  // namespace zintu::testing
