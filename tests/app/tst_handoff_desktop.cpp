#include "TestTools.h"
#include "app/HandOff.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

// A hand-off on a real X server with a window manager: the window that is asked for comes to the
// front and takes the focus from another one, also from behind it and when it was minimized.
class HandOffDesktopTest : public QObject {
    Q_OBJECT

    static void showAndActivate(QQuickWindow& window) {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window, kEventually));
        window.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(window.isActive(), kEventually);
    }

private Q_SLOTS:
    void raisingTakesTheFocus() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs the X server of on-desktop.sh");
        QQuickWindow handedTo, other;
        handedTo.setTitle("handed to");
        other.setTitle("other");
        handedTo.resize(300, 200);
        other.resize(300, 200);
        showAndActivate(handedTo);
        showAndActivate(other);
        QVERIFY(!handedTo.isActive());

        raiseWindow(handedTo, {});
        QTRY_VERIFY_WITH_TIMEOUT(handedTo.isActive(), kEventually);

        showAndActivate(other);
        handedTo.showMinimized();
        QTRY_VERIFY_WITH_TIMEOUT(handedTo.visibility() == QWindow::Minimized, kEventually);
        raiseWindow(handedTo, {{QStringLiteral("desktop-startup-id"), QStringLiteral("zintu-test_TIME0")}});
        QTRY_VERIFY_WITH_TIMEOUT(handedTo.isActive() && handedTo.visibility() != QWindow::Minimized,
                                 kEventually);
    }
};

QTEST_MAIN(HandOffDesktopTest)
#include "tst_handoff_desktop.moc"
