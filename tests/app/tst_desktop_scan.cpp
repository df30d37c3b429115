// "Scan Document…" on a real X server with a window manager, reached by keys alone, with the
// scanner library's virtual test device: the page arrives in the list as a scan delivery, a choice
// is offered between several scanners, and a scan without a page says why and writes nothing.
// Screenshots land in the test's folder under screenshots-desktop/.

#include "QuickTestTools.h"
#include "ScannerFixture.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "platform/TempFolders.h"

#include <QAccessible>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

const QString kModel = QStringLiteral("Noname frontend-tester");

}  // namespace

class DesktopScanTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;
    DrivenWindow m_w;
    std::unique_ptr<BannerCenter>& m_banners = m_w.banners;
    std::unique_ptr<AppController>& m_controller = m_w.controller;
    QQuickWindow*& m_window = m_w.window;

    void shoot(const QString& name) { m_w.shoot(m_shots + u'/' + name + QStringLiteral(".png")); }

    QStringList bannerTexts() const { return m_w.bannerTexts(); }

    QStringList scansFolder() const {
        return QDir(temporaryFolder(QStringLiteral("Zintu Scans"))).entryList(QDir::Files | QDir::Hidden);
    }

    QObject* scannerMenu() const {
        if (auto* menu = m_window->contentItem()->findChild<QObject*>(QStringLiteral("scannerMenu")))
            return menu;
        return m_window->findChild<QObject*>(QStringLiteral("scannerMenu"));
    }

    // Down through the open menu until the item under focus is `text`, then Return.
    bool chooseInMenu(const QString& text) {
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(m_window, Qt::Key_Down);
            QQuickItem* item = m_window->activeFocusItem();
            if (item && item->property("text").toString() == text) {
                QTest::keyClick(m_window, Qt::Key_Return);
                return true;
            }
        }
        return false;
    }

    // The window's menu by keys: Tab to its button, Space opens it.
    void scanByKeys() {
        bool reached = false;
        for (int i = 0; i < 40 && !reached; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            reached = accessibleNameOf(m_window->activeFocusItem()) == QLatin1String("Menu");
        }
        QVERIFY2(reached, "Tab never reached the menu button");
        QTest::keyClick(m_window, Qt::Key_Space);
        QVERIFY(chooseInMenu(QStringLiteral("Scan Document\u2026")));
    }

    // The one new file in the list is a scan delivery's page.
    void verifyScanListed(const QStringList& before) {
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->files()->count(), 1, kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isScanning(), kEventually);
        const QString path = m_controller->files()->files().first().path();
        QCOMPARE(QFileInfo(path).absolutePath(),
                 QFileInfo(temporaryFolder(QStringLiteral("Zintu Scans"))).absoluteFilePath());
        QVERIFY2(
            QRegularExpression(
                QStringLiteral("^Scan \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d( \\(\\d+\\))?\\.png$"))
                .match(QFileInfo(path).fileName())
                .hasMatch(),
            qPrintable(path));
        QCOMPARE(scansFolder().size(), before.size() + 1);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        // 80 × 100 mm at the device's 25 dpi, as the standard file tool reads the PNG.
        QVERIFY(!QImage(path).isNull());
        QCOMPARE(QString::fromUtf8(mustRun("file", {"-b", path})).section(u',', 0, 1),
                 QStringLiteral("PNG image data, 78 x 98"));
        QVERIFY(!bannerTexts().contains("Scanning with " + kModel + u'\u2026'));
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        isolateEnvironment(m_dir.filePath("env"));
        m_shots = desktopShotFolder();
        QVERIFY(m_w.open(QSize(560, 420)));
    }

    void cleanupTestCase() { m_w.close(); }

    void cleanup() {
        QMetaObject::invokeMethod(scannerMenu(), "close");
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isScanning(), kEventually);
        QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n')));
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        m_controller->clear();
    }

    // While the scanners are looked for the window says so, and the note goes once they are found.
    void scannedPageArrivesInTheList() {
        useTestScanners(m_dir.filePath("sane"), 1, {"mode Color", "test-picture \"Color pattern\""});
        const QStringList before = scansFolder();
        QSignalSpy announced(m_banners.get(), &BannerCenter::announcementRequested);
        scanByKeys();
        QVERIFY(!announced.isEmpty());
        QCOMPARE(announced.first().first().toString(), QStringLiteral("Looking for scanners\u2026"));
        verifyScanListed(before);
        QVERIFY(!bannerTexts().contains(QStringLiteral("Looking for scanners\u2026")));
        shoot(QStringLiteral("scan-01-arrived"));
    }

    // With several scanners the person picks one by keys, and the page comes from that one.
    void severalScannersOfferAChoice() {
        useTestScanners(m_dir.filePath("sane"), 2, {"mode Gray", "test-picture Grid"});
        const QStringList before = scansFolder();
        scanByKeys();
        QObject* menu = scannerMenu();
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), kEventually);
        QCOMPARE(m_controller->scannerChoices(),
                 (QStringList{kModel + QStringLiteral(" (test:0)"), kModel + QStringLiteral(" (test:1)")}));
        shoot(QStringLiteral("scan-02-choice"));
        QVERIFY(chooseInMenu(kModel + QStringLiteral(" (test:1)")));
        verifyScanListed(before);
        QVERIFY(m_controller->scannerChoices().isEmpty());
    }

    // Dismissing the choice scans nothing and lets the command be used again.
    void dismissedChoiceScansNothing() {
        useTestScanners(m_dir.filePath("sane"), 2);
        const QStringList before = scansFolder();
        m_controller->scanDocument();
        QObject* menu = scannerMenu();
        QVERIFY(menu);
        QTRY_VERIFY_WITH_TIMEOUT(menu->property("opened").toBool(), kEventually);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isScanning(), kEventually);
        QCOMPARE(scansFolder(), before);
        QCOMPARE(m_controller->files()->count(), 0);
    }

    // No page: the reason is on show, and nothing is written or listed.
    void noPage_data() {
        QTest::addColumn<int>("devices");
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("message");
        QTest::newRow("no scanner") << 0 << QStringList{} << int(BannerStyle::info)
                                    << QStringLiteral("No scanner was found.");
        QTest::newRow("jammed") << 1 << QStringList{"read-status-code \"SANE_STATUS_JAMMED\""}
                                << int(BannerStyle::error)
                                << "Couldn't scan with " + kModel + ": document feeder jammed.";
    }
    void noPage() {
        QFETCH(int, devices);
        QFETCH(QStringList, settings);
        QFETCH(int, style);
        QFETCH(QString, message);
        useTestScanners(m_dir.filePath("sane"), devices, settings);
        const QStringList before = scansFolder();
        m_controller->scanDocument();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isScanning(), kEventually);
        QCOMPARE(bannerTexts(), QStringList{message});
        QCOMPARE(int(m_banners->banners().first().style), style);
        shoot(QStringLiteral("scan-03-") + QTest::currentDataTag());
        QCOMPARE(scansFolder(), before);
        QCOMPARE(m_controller->files()->count(), 0);
    }
};

QTEST_MAIN(DesktopScanTest)
#include "tst_desktop_scan.moc"
