// The window on a real X server with a window manager, where sizes, stacking and focus are the
// desktop's: files handed over to the open window keep its size, state and open panel; banners
// stack over the top of the window and move nothing; stopping a run is asked first, by keys.
// Screenshots land in the test's folder under screenshots-desktop/.

#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/HandOff.h"
#include "app/PageOrganizer.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/OperationRegistry.h"

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

// What of `item` can be seen: its scene rectangle cut by every clipping item above it.
QRectF shownRect(const QQuickItem* item) {
    QRectF rect = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem())
        if (p->clip()) rect &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    return rect;
}

// Everything a person reads or operates below the banners: buttons, Tab stops, the file list's
// rows and the count over them.
void collectControls(QQuickItem* root, const QQuickItem* banners, QList<QQuickItem*>* controls) {
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible() || child == banners) continue;
        const bool control = child->activeFocusOnTab() || child->inherits("QQuickAbstractButton") ||
                             child->objectName() == QLatin1String("fileCount") ||
                             child->inherits("QQuickItemView");
        if (control && child->width() > 0 && child->height() > 0) controls->append(child);
        collectControls(child, banners, controls);
    }
}

void collectBanners(QQuickItem* root, QList<QQuickItem*>* banners) {
    for (QQuickItem* child : root->childItems()) {
        if (child->property("bannerId").isValid() && child->isVisible()) banners->append(child);
        collectBanners(child, banners);
    }
}

void writePdf(const QString& path) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 400), QStringLiteral("Page"));
}

}  // namespace

class DesktopHandOffTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;
    DrivenWindow m_w;
    std::unique_ptr<BannerCenter>& m_banners = m_w.banners;
    std::unique_ptr<AppController>& m_controller = m_w.controller;
    QQuickWindow*& m_window = m_w.window;
    HandOffQueue m_queue;

    void shoot(const QString& name) {
        m_w.shoot(m_shots + QStringLiteral("/handoff-") + name + QStringLiteral(".png"));
    }
    QQuickItem* named(QQuickWindow*, const QString& name) const { return m_w.item(name); }
    // As the running window gets `zintu FILE…` from the bus, answered once the files are in.
    void handOver(const QStringList& paths) {
        HandOffRequest request;
        request.kind = HandOffRequest::Kind::open;
        for (const QString& p : paths) request.urls.append(QUrl::fromLocalFile(p));
        auto answered = std::make_shared<bool>(false);
        m_queue.post(request, [answered] { *answered = true; });
        QTRY_VERIFY_WITH_TIMEOUT(*answered, kEventually);
    }
    QQuickItem* focused() const { return m_window->activeFocusItem(); }
    bool tabTo(const QString& name) {
        for (int i = 0; i < 60; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            if (accessibleNameOf(focused()) == name) return true;
        }
        return false;
    }
    void waitForRun() { QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isRunning(), kEventually); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        isolateEnvironment(m_dir.filePath("env"));
        m_shots = desktopShotFolder();
        // Before the window, so that it lists the slow operation with the others.
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        OperationRegistry::shared().add<SlowOperation>();
        // Quitting is tried here; the test goes on after the window closed.
        QGuiApplication::setQuitOnLastWindowClosed(false);

        QVERIFY(m_w.open(QSize(700, 560)));
        attachWindow(m_queue, *m_controller, m_window);
    }

    void cleanupTestCase() {
        m_queue.detach();
        m_w.close();
    }

    void cleanup() {
        QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n')));
        m_controller->cancelConfig();
        if (m_controller->isRunning()) {
            m_controller->cancelRun();
            waitForRun();
        }
        m_controller->clear();
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        if (!m_window->isVisible()) m_window->show();
        m_window->showNormal();
        m_window->resize(700, 560);
        QTRY_VERIFY_WITH_TIMEOUT(!named(m_window, "configPanel")->isVisible(), kEventually);
    }

    // A hand-off from another program, with the window behind that program's: the files join
    // the list, the window comes to the front with the focus, and its size, its maximised state
    // and the panel being filled in with its typed value stay. A file the panel's operation
    // can't take closes the panel and says so.
    void handOffKeepsTheWindowAndItsPanel_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("normal") << false;
        QTest::newRow("maximised") << true;
    }
    void handOffKeepsTheWindowAndItsPanel() {
        QFETCH(bool, maximised);
        const QString folder = m_dir.filePath(maximised ? "max" : "normal");
        QDir().mkpath(folder);
        const QString first = folder + QStringLiteral("/first.pdf"),
                      second = folder + QStringLiteral("/second.pdf");
        writePdf(first);
        writePdf(second);
        // The pointer off the content: a thumbnail it happens to rest on would show its tooltip
        // just as the hand-off replaces the page grid.
        QCursor::setPos(m_window->screen(), QPoint(0, 0));
        QVERIFY(m_w.ingest({first}));
        if (maximised) {
            m_window->showMaximized();
            QTRY_VERIFY_WITH_TIMEOUT(m_window->visibility() == QWindow::Maximized && m_window->width() > 900,
                                     kEventually);
        }
        m_controller->requestRun(QStringLiteral("pdf.crop"));
        QQuickItem* top = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((top = named(m_window, "topField")) && top->isVisible(), kEventually);
        top->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(m_window, '2');
        QTest::keyClick(m_window, '5');
        QObject* config = m_controller->configuringConfig();
        const QString title = m_controller->configuringTitle();
        const QSize size = m_window->size();
        const QWindow::Visibility visibility = m_window->visibility();

        QQuickWindow other;
        other.setTitle(QStringLiteral("another program"));
        other.resize(300, 200);
        other.show();
        QVERIFY(QTest::qWaitForWindowExposed(&other));
        other.requestActivate();
        QTRY_VERIFY_WITH_TIMEOUT(other.isActive(), kEventually);

        handOver({second});
        QTRY_VERIFY_WITH_TIMEOUT(m_window->isActive(), kEventually);
        QCOMPARE(m_controller->files()->count(), 2);
        QCOMPARE(m_window->visibility(), visibility);
        QCOMPARE(m_window->size(), size);
        QVERIFY(m_controller->isConfiguring());
        QCOMPARE(m_controller->configuringConfig(), config);
        QVERIFY(named(m_window, "configPanel")->isVisible());
        QCOMPARE(top->property("text").toString(), QStringLiteral("25"));
        shoot(maximised ? QStringLiteral("panel-kept-maximised") : QStringLiteral("panel-kept"));

        const QString png = makeRealFile(folder, "pic.png");
        handOver({png});
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isConfiguring(), kEventually);
        QCOMPARE(m_controller->files()->count(), 3);
        QCOMPARE(m_banners->banners().last().message,
                 title + QStringLiteral(" can't run on these files. Its settings were closed."));
        QCOMPARE(m_window->visibility(), visibility);
        QCOMPARE(m_window->size(), size);
    }

    // Files handed over during a run join the list without moving what lies below it: the
    // progress card's Cancel stays under the pointer, and the preview stays on its file. Once the
    // run is over the preview moves to the last picture or PDF, as for any new list.
    void handOverDuringARunKeepsCancelStill() {
        const QString folder = m_dir.filePath("still");
        QVERIFY(QDir().mkpath(folder));
        const QString pdf = folder + QStringLiteral("/doc.pdf");
        writePdf(pdf);
        QVERIFY(m_w.ingest({pdf}));
        m_controller->requestRun(QStringLiteral("test.slow"));
        QQuickItem* cancel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((cancel = named(m_window, "progressCancel")) && cancel->isVisible(),
                                 kEventually);
        // Where a person would reach for Cancel: once the preview has its pages.
        QQuickItem* pages = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((pages = named(m_window, "pageToolbar")) && pages->isVisible(), kEventually);
        shoot(QStringLiteral("run-before"));
        const QPointF before = cancel->mapToScene(QPointF(0, 0));
        QCOMPARE(m_controller->files()->previewPath(), pdf);

        const QString picture = makeRealFile(folder, "pic.png");
        handOver({makeRealFile(folder, "a.txt"), picture, makeRealFile(folder, "b.txt")});
        QCOMPARE(m_controller->files()->count(), 4);
        QVERIFY(m_controller->isRunning());
        QQuickItem* list = named(m_window, "fileList");
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 4, kEventually);
        // Drawn with the new rows: the layout has settled.
        shoot(QStringLiteral("run-handed-over"));
        QCOMPARE(cancel->mapToScene(QPointF(0, 0)), before);
        QCOMPARE(m_controller->files()->previewPath(), pdf);

        m_controller->cancelRun();
        waitForRun();
        QCOMPARE(m_controller->files()->previewPath(), picture);
    }

    // One, two and three banners over a listed file: they lie over the top of the window, where the
    // mark is. Under one nothing moves, so what is under the pointer stays there; more move the
    // content down together, no further than they need, and no banner lies over a control.
    void bannersLeaveTheContentInPlace_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three") << 3;
    }
    void bannersLeaveTheContentInPlace() {
        QFETCH(int, count);
        QVERIFY(m_w.ingest({makeRealFile(m_dir.filePath("banners"), "doc.pdf")}));
        QTRY_VERIFY(named(m_window, "fileListView")->isVisible());
        // The page section settles first (its pages, or the word that the file is no PDF): measured
        // while they still load, the content moves by their room as well as the banners'.
        PDFPageOrganizer* organizer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (organizer = m_window->findChild<PDFPageOrganizer*>(QStringLiteral("pageOrganizer"))) &&
                organizer->status() != PDFPageOrganizer::Loading,
            kEventually);
        QQuickItem* list = named(m_window, "banners");
        QQuickItem* host = list->parentItem();
        const auto controlRects = [&] {
            m_w.shoot(m_shots + QStringLiteral("/handoff-banners-before.png"));  // laid out as it stands
            QList<QQuickItem*> controls;
            collectControls(m_window->contentItem(), host, &controls);
            QList<QRectF> rects;
            for (QQuickItem* control : controls) rects.append(shownRect(control));
            return std::pair{controls, rects};
        };
        // Named copies, not a structured binding: clang 14 can't capture a binding in a lambda.
        const auto shape = controlRects();
        const QList<QQuickItem*> controls = shape.first;
        const QList<QRectF> before = shape.second;
        QVERIFY(controls.size() >= 4);
        const QList<Banner> posted{
            Banner(BannerStyle::error, QStringLiteral("Couldn't write doc-1.pdf — the disk is full.")),
            Banner(BannerStyle::warning, QStringLiteral("box.zip: Not a file Zintu can open.")),
            Banner(BannerStyle::info, QStringLiteral("Outputs will save to Documents.")),
        };
        for (int i = 0; i < count; ++i) m_banners->post(posted[i]);
        QTRY_COMPARE(list->property("count").toInt(), count);
        QList<QQuickItem*> banners;
        QTRY_VERIFY_WITH_TIMEOUT((banners.clear(), collectBanners(list, &banners), banners.size() == count),
                                 kEventually);
        shoot(QStringLiteral("banners-%1").arg(count));
        // The content moves together, each control lower by as much (what the window's bottom now
        // cuts off aside); the menu, which stands in the window's corner, stays; no banner lies over
        // a control. The banners' room grows by an animation: what is checked is where it ends, so
        // the shape is waited for, not a pause in the motion.
        QList<QRectF> after;
        qreal moved = 0;
        const auto laidOut = [&] {
            m_w.shoot(m_shots + QStringLiteral("/handoff-banners-after.png"));
            after.clear();
            for (QQuickItem* control : controls) after.append(shownRect(control));
            for (qsizetype i = 0; i < controls.size(); ++i)
                if (controls[i]->objectName() == QLatin1String("fileCount"))
                    moved = after[i].top() - before[i].top();
            if (moved < 0 || (count == 1 && moved != 0)) return false;
            for (qsizetype i = 0; i < controls.size(); ++i) {
                if (after[i].isEmpty()) continue;
                const qreal by = controls[i]->objectName() == QLatin1String("menuButton") ? 0 : moved;
                if (after[i].topLeft() != before[i].topLeft() + QPointF(0, by)) return false;
            }
            for (QQuickItem* banner : banners)
                for (qsizetype i = 0; i < controls.size(); ++i)
                    if (!isWithin(controls[i], list) && after[i].intersects(shownRect(banner))) return false;
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(laidOut(), kEventually);
        if (count == 1) QCOMPARE(moved, 0.0);
        for (QQuickItem* banner : banners)
            for (qsizetype i = 0; i < controls.size(); ++i)
                QVERIFY2(isWithin(controls[i], list) || !after[i].intersects(shownRect(banner)),
                         qPrintable(accessibleNameOf(controls[i]) + u' ' + controls[i]->objectName()));
    }

    // Clear and Ctrl+Q during a run ask first, by keys: Escape and Keep Running keep the run and
    // the files, Stop ends it and does what was asked.
    void stoppingARunIsAskedFirst() {
        QVERIFY(m_w.ingest({makeRealFile(m_dir.filePath("stop"), "doc.pdf")}));
        m_controller->requestRun(QStringLiteral("test.slow"));
        QVERIFY(m_controller->isRunning());
        QQuickItem* question = named(m_window, "stopQuestionText");
        QVERIFY(question);
        QCOMPARE(question->property("text").toString(), QStringLiteral("A task is running. Stop it?"));

        // Clear: Escape keeps it running.
        QVERIFY(tabTo(QStringLiteral("Clear dropped files")));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(question->isVisible());
        QTRY_COMPARE(accessibleNameOf(focused()), QStringLiteral("Keep Running"));
        shoot(QStringLiteral("stop-question"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY(!question->isVisible());
        QVERIFY(m_controller->isRunning());
        QCOMPARE(m_controller->files()->count(), 1);

        // Clear again: Tab to Stop, Return: the run stops and the list empties.
        QVERIFY(tabTo(QStringLiteral("Clear dropped files")));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE(accessibleNameOf(focused()), QStringLiteral("Keep Running"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(accessibleNameOf(focused()), QStringLiteral("Stop"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!question->isVisible());
        QCOMPARE(m_controller->files()->count(), 0);
        waitForRun();
        QCOMPARE(m_banners->banners().last().message, QStringLiteral("Cancelled."));

        // Ctrl+Q: Keep Running by Return keeps the window; Stop closes it.
        QVERIFY(m_w.ingest({makeRealFile(m_dir.filePath("stop"), "doc.pdf")}));
        m_controller->requestRun(QStringLiteral("test.slow"));
        QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(accessibleNameOf(focused()), QStringLiteral("Keep Running"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(!question->isVisible());
        QVERIFY(m_window->isVisible());
        QVERIFY(m_controller->isRunning());
        QTest::keyClick(m_window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(accessibleNameOf(focused()), QStringLiteral("Keep Running"));
        QTest::keyClick(m_window, Qt::Key_Tab);
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isVisible(), kEventually);
        waitForRun();
    }
};

QTEST_MAIN(DesktopHandOffTest)
#include "tst_desktop_handoff.moc"
