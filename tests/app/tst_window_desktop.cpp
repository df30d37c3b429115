// The window on a real X server with a window manager, driven through Qt's input path with keys
// only: panels in view with focus in them, visible focus everywhere, keyboard-only runs, typed
// values that reach the run, readable banners in light and dark, the page organizer, and a scaled
// first window that fits the screen. Screenshots land in the test's folder under screenshots-desktop/.

#include "PdfFixtures.h"
#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/PageOrganizer.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/InputFile.h"
#include "framework/OperationRegistry.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QProcess>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The visible item named `name` showing `text`. Delegates of views are items of the view, not
// its QObject children, so the item tree is walked.
QQuickItem* descendant(QQuickItem* root, const QString& name, const QString& text) {
    for (QQuickItem* child : root->childItems()) {
        if (child->objectName() == name && child->isVisible() && child->property("text").toString() == text)
            return child;
        if (QQuickItem* found = descendant(child, name, text)) return found;
    }
    return nullptr;
}

bool isInside(const QQuickItem* item, const QQuickItem* ancestor) { return isWithin(item, ancestor); }

// Pages with a line of text each, so that crops and splits have something to keep.
void writePdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        if (i > 0) writer.newPage();
        painter.drawText(QPointF(200, 400), QStringLiteral("Page %1").arg(i + 1));
    }
}

QStringList& g_warnings = quickWarnings();

}  // namespace

class WindowDesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;
    DrivenWindow m_w;
    std::unique_ptr<BannerCenter>& m_banners = m_w.banners;
    std::unique_ptr<AppController>& m_controller = m_w.controller;
    QQuickWindow*& m_window = m_w.window;
    QPalette m_lightPalette;

    QImage shoot(const QString& name) { return m_w.shoot(m_shots + u'/' + name + QStringLiteral(".png")); }
    void ingest(const QStringList& paths) { QVERIFY(m_w.ingest(paths)); }

    void waitForRun() { QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isRunning(), kEventually); }

    QQuickItem* focused() const { return m_window->activeFocusItem(); }

    // Tab until the focused item's accessible name is `name`; false when a full round of the
    // window's focus chain never reaches it, with the names Tab went through in `visited`.
    bool tabTo(const QString& name, QStringList* visited = nullptr) {
        for (int i = 0; i < 80; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QQuickItem* item = focused();
            if (item && accessibleName(item) == name) return true;
            if (visited)
                visited->append(item ? QString::fromLatin1(item->metaObject()->className()) + u' ' +
                                           accessibleName(item)
                                     : QStringLiteral("(nothing)"));
        }
        return false;
    }
    void verifyTabReaches(const QString& name) {
        QStringList visited;
        QVERIFY2(tabTo(name, &visited), qPrintable(name + QStringLiteral(" not reached; Tab went through: ") +
                                                   visited.mid(0, 30).join(QStringLiteral(", "))));
    }
    static QString accessibleName(QQuickItem* item) { return accessibleNameOf(item); }

    // Tab until focus is in an editable field inside `container`.
    bool tabIntoFieldOf(QQuickItem* container) {
        for (int i = 0; i < 20; ++i) {
            QQuickItem* item = focused();
            if (item && isInside(item, container) && item->inherits("QQuickTextInput")) return true;
            QTest::keyClick(m_window, Qt::Key_Tab);
        }
        return false;
    }

    QQuickItem* panelView() {
        QQuickItem* loader = m_w.item("configView");
        return loader ? loader->property("item").value<QQuickItem*>() : nullptr;
    }

    void typeText(const QString& text) {
        QTest::keyClick(m_window, Qt::Key_A, Qt::ControlModifier);
        for (const QChar c : text) QTest::keyClick(m_window, c.toLatin1());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_shots = desktopShotFolder();
        m_lightPalette = QGuiApplication::palette();
        QVERIFY(m_w.open(QSize(560, 420)));
    }

    void cleanupTestCase() { m_w.close(); }

    void cleanup() {
        QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n')));
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        m_controller->cancelConfig();
        m_controller->clear();
        m_window->showNormal();
        m_window->resize(560, 420);
        // The next test starts from a closed panel: it fades out, and until then its buttons are
        // still in the Tab chain.
        QTRY_VERIFY_WITH_TIMEOUT(!m_w.item("configPanel")->isVisible(), kEventually);
    }

    // Every Tab lands on something that shows it has focus, and the round covers the listed
    // files, their buttons and the suggestions.
    void focusIsVisibleAlongTheTabChain() {
        shoot(QStringLiteral("01-empty"));
        ingest(
            {makeRealFile(m_dir.filePath("tab"), "doc.pdf"), makeRealFile(m_dir.filePath("tab"), "pic.png")});
        QTRY_VERIFY(m_w.item("fileListView")->isVisible());
        shoot(QStringLiteral("02-two-files"));
        QSet<QString> seen;
        for (int i = 0; i < 12; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            QQuickItem* item = focused();
            QVERIFY(item);
            seen.insert(accessibleName(item));
            QQuickItem* ring = nullptr;
            for (QQuickItem* child : item->childItems())
                if (child->objectName() == QLatin1String("focusRing")) ring = child;
            QVERIFY2(ring && ring->isVisible(),
                     qPrintable(QStringLiteral("no visible focus on ") + item->metaObject()->className() +
                                u' ' + accessibleName(item)));
            if (i == 3) shoot(QStringLiteral("03-focus"));
        }
        for (const QString& name :
             {QStringLiteral("Clear dropped files"), QStringLiteral("Choose output folder"),
              QStringLiteral("Show in Folder: doc.pdf")})
            QVERIFY2(seen.contains(name), qPrintable(name));
        QVERIFY(std::any_of(seen.begin(), seen.end(), [](const QString& s) { return s.startsWith("Run "); }));

        // Arrows move in the list, Delete removes the file under focus.
        QQuickItem* list = m_w.item("fileList");
        list->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Down);
        QCOMPARE(list->property("currentIndex").toInt(), 1);
        QTest::keyClick(m_window, Qt::Key_Delete);
        QTRY_COMPARE(m_controller->files()->count(), 1);
        QCOMPARE(m_controller->files()->files().first().fileName(), QStringLiteral("doc.pdf"));
    }

    // Every built configurable operation: its whole panel lies inside the window's visible area
    // with focus in it, in a small window and a maximised one.
    void panelsOpenInViewWithFocus_data() {
        QTest::addColumn<bool>("maximised");
        QTest::newRow("560x420") << false;
        QTest::newRow("maximised") << true;
    }
    void panelsOpenInViewWithFocus() {
        QFETCH(bool, maximised);
        const QString folder = m_dir.filePath("panels");
        const QString pdf = folder + QStringLiteral("/doc.pdf");
        QDir().mkpath(folder);
        writePdf(pdf, 2);
        const QStringList samples = QStringList{pdf} + panelSampleFiles(folder);
        if (maximised) {
            m_window->showMaximized();
            QTRY_VERIFY(m_window->width() > 900);
        }
        int checked = 0;
        for (const OperationType* type : OperationRegistry::shared().operations()) {
            if (!type->isConfigurable() || type->id().startsWith(QLatin1String("test."))) continue;
            QString input;
            for (const QString& candidate : samples) {
                if (type->canRun(makeInputFiles({QUrl::fromLocalFile(candidate)}))) {
                    input = candidate;
                    break;
                }
            }
            QVERIFY2(!input.isEmpty(), qPrintable(type->id()));
            m_controller->clear();
            ingest({input});
            m_controller->requestRun(type->id());
            QQuickItem* panel = nullptr;
            QTRY_VERIFY((panel = m_w.item("configPanel")) && panelView());
            QTRY_VERIFY2_WITH_TIMEOUT(focused() && isInside(focused(), panel), qPrintable(type->id()),
                                      kEventually);
            // Settled: the panel has its height and has been scrolled to.
            QTRY_VERIFY2_WITH_TIMEOUT(
                [&] {
                    // Visible: inside the window and inside the scrolled content's viewport.
                    QQuickItem* scroller = m_w.item("fileListView");
                    const QRectF r = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
                    const QRectF viewport =
                        scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
                    return viewport.contains(r) &&
                           QRectF(0, 0, m_window->width(), m_window->height()).contains(r) &&
                           panel->height() > 40;
                }(),
                qPrintable(type->id() + QStringLiteral(" panel out of view")), kEventually);
            // A focused control that draws a focus outline shows it; a text field shows its own.
            for (QQuickItem* child : focused()->childItems())
                if (child->objectName() == QLatin1String("focusRing"))
                    QVERIFY2(child->isVisible(), qPrintable(type->id()));
            if (!maximised) shoot(QStringLiteral("10-panel-") + type->id());
            ++checked;
        }
        QVERIFY(checked >= 10);
    }

    // Files listed, then only keys: Tab to the operation, Return, the panel's field, Return.
    void keyboardOnlyRuns() {
        const QString folder = m_dir.filePath("keys");
        QDir().mkpath(folder);
        const QString pdf = folder + QStringLiteral("/three.pdf");
        writePdf(pdf, 3);
        ingest({pdf});
        verifyTabReaches(QStringLiteral("Run Split PDF"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(m_controller->isConfiguring() && focused() && isInside(focused(), panelView()));
        QTest::keyClick(m_window, Qt::Key_Return);
        waitForRun();
        QCOMPARE(m_controller->outputs()->count(), 3);
        for (const QString& path : m_controller->outputs()->paths())
            mustRun(QStringLiteral("qpdf"), {QStringLiteral("--check"), path});

        m_controller->clear();
        const QString png = folder + QStringLiteral("/wide.png");
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(png));
        ingest({png});
        verifyTabReaches(QStringLiteral("Run Resize Image"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_VERIFY(m_controller->isConfiguring() && panelView());
        QQuickItem* longEdge = m_w.item("longEdgeRow");
        QVERIFY(longEdge);
        QVERIFY(tabIntoFieldOf(longEdge));
        typeText(QStringLiteral("16"));
        QTest::keyClick(m_window, Qt::Key_Return);
        waitForRun();
        QCOMPARE(m_controller->outputs()->count(), 1);
        QCOMPARE(QImage(m_controller->outputs()->paths().first()).size(), QSize(16, 12));

        // The output opens from the keyboard too: the output list is a Tab stop of its own, after
        // every operation a picture is offered (the AI tools read pictures too).
        QQuickItem* outputs = m_w.item("outputList");
        bool reached = false;
        for (int i = 0; i < 100 && !reached; ++i) {
            QTest::keyClick(m_window, Qt::Key_Tab);
            reached = focused() && isInside(focused(), outputs);
        }
        QVERIFY(reached);
    }

    // Return in a margin field runs with what was typed, not with the value before it.
    void typedMarginReachesTheRun() {
        const QString folder = m_dir.filePath("crop");
        QDir().mkpath(folder);
        const QString pdf = folder + QStringLiteral("/page.pdf");
        writePdf(pdf, 1);
        ingest({pdf});
        m_controller->requestRun(QStringLiteral("pdf.crop"));
        QQuickItem* top = nullptr;
        QTRY_VERIFY((top = m_w.item("topField")) != nullptr);
        top->forceActiveFocus(Qt::TabFocusReason);
        typeText(QStringLiteral("25"));
        QTest::keyClick(m_window, Qt::Key_Return);
        waitForRun();
        QCOMPARE(m_controller->outputs()->count(), 1);
        const QString info = QString::fromUtf8(mustRun(
            QStringLiteral("pdfinfo"), {QStringLiteral("-box"), m_controller->outputs()->paths().first()}));
        const QRegularExpressionMatch media =
            QRegularExpression(QStringLiteral("MediaBox:\\s+\\S+\\s+\\S+\\s+\\S+\\s+(\\S+)")).match(info);
        const QRegularExpressionMatch crop =
            QRegularExpression(QStringLiteral("CropBox:\\s+\\S+\\s+(\\S+)\\s+\\S+\\s+(\\S+)")).match(info);
        QVERIFY2(media.hasMatch() && crop.hasMatch(), qPrintable(info));
        const double height = media.captured(1).toDouble();
        QVERIFY2(std::abs(crop.captured(2).toDouble() - crop.captured(1).toDouble() - 0.75 * height) < 1.0,
                 qPrintable(info));
    }

    // A banner is opaque over what lies below it, and its text stands out from it, in the light
    // palette and in a dark one.
    void bannersAreReadable_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void bannersAreReadable() {
        QFETCH(bool, dark);
        if (dark) {
            QPalette palette(QColor(0x2d, 0x2d, 0x30), QColor(0x24, 0x24, 0x26));
            palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
            QGuiApplication::setPalette(palette);
        }
        const QString text =
            QStringLiteral("Couldn't write report-%1.pdf — the disk is full. Nothing was written.")
                .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        m_banners->post(Banner(BannerStyle::error, text));
        QQuickItem* list = m_w.item("banners");
        QTRY_VERIFY(list->property("count").toInt() >= 1);
        QQuickItem* message = nullptr;
        QTRY_VERIFY((message = descendant(list, QStringLiteral("bannerMessage"), text)) != nullptr);
        // Measured on what the X server shows, where the window's content sits inside its frame.
        const QImage image =
            shoot(dark ? QStringLiteral("20-banner-dark") : QStringLiteral("20-banner-light"));
        const QPoint inFrame = m_window->geometry().topLeft() - m_window->frameGeometry().topLeft();
        const QRect pixels = message->mapRectToScene(QRectF(0, 0, message->width(), message->height()))
                                 .toAlignedRect()
                                 .translated(inFrame) &
                             image.rect();
        QVERIFY(!pixels.isEmpty());
        // The banner's fill: the most common colour in the text's box.
        QHash<QRgb, int> counts;
        for (int y = pixels.top(); y <= pixels.bottom(); ++y)
            for (int x = pixels.left(); x <= pixels.right(); ++x) ++counts[image.pixel(x, y)];
        QRgb fill = 0;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            if (it.value() > counts.value(fill)) fill = it.key();
        double best = 1;
        for (auto it = counts.begin(); it != counts.end(); ++it)
            best = std::max(best, contrast(QColor(it.key()), QColor(fill)));
        QVERIFY2(best >= 4.5, qPrintable(QStringLiteral("text contrast %1").arg(best)));
        // Opaque: just below the text, across the window's mark that lies under the banner, the
        // fill is one colour; a glyph's coloured edge may differ for a pixel or two, what shows
        // through a see-through banner differs over the mark's whole width.
        const int below = pixels.bottom() + 4;
        const QColor f(fill);
        int run = 0, longest = 0;
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor c = image.pixelColor(x, below);
            const bool same = std::abs(c.red() - f.red()) + std::abs(c.green() - f.green()) +
                                  std::abs(c.blue() - f.blue()) <=
                              6;
            run = same ? 0 : run + 1;
            longest = std::max(longest, run);
        }
        QVERIFY2(longest <= 3,
                 qPrintable(QStringLiteral("%1 pixels in a row differ from the fill %2 below %3,%4 %5x%6")
                                .arg(longest)
                                .arg(f.name())
                                .arg(pixels.x())
                                .arg(pixels.y())
                                .arg(pixels.width())
                                .arg(pixels.height())));
        m_banners->dismiss(m_banners->banners().last().id);
        QGuiApplication::setPalette(m_lightPalette);
    }

    // At twice the scale the first window still fits the screen it opens on.
    // The page organizer without a mouse: Tab reaches the grid, the arrows select, Alt+Right
    // carries a page, Space shows it large, Tab reaches Save and Return saves.
    void pageOrganizerByKeyboard() {
        m_window->resize(760, 760);
        QStringList texts;
        for (int i = 1; i <= 12; ++i) texts.append(QStringLiteral("Page ") + QString::number(i));
        const QString folder = m_dir.filePath(QStringLiteral("organizer"));
        const QString pdf = makeTextPdf(folder + QStringLiteral("/Pages.pdf"), texts);
        ingest({pdf});
        PDFPageOrganizer* organizer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (organizer = m_window->findChild<PDFPageOrganizer*>(QStringLiteral("pageOrganizer"))),
            kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(organizer->status(), PDFPageOrganizer::Loaded, kEventually);
        QQuickItem* grid = m_w.item("pageGrid");
        // The grid takes the keyboard as its pages first show; Tab starts from there.
        QTRY_VERIFY_WITH_TIMEOUT(grid->hasActiveFocus(), kEventually);
        QVERIFY(tabTo(QStringLiteral("Editable page grid for Pages.pdf")));
        QQuickItem* ring = nullptr;
        for (QQuickItem* child : grid->childItems())
            if (child->objectName() == QLatin1String("focusRing")) ring = child;
        QVERIFY(ring && ring->isVisible());
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Right);
        QCOMPARE(organizer->focusedIndex(), 2);
        QTest::keyClick(m_window, Qt::Key_Left, Qt::AltModifier);
        QCOMPARE(organizer->pageOrder().at(1), 2);
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (QQuickItem* item : findAllNamed(grid, QStringLiteral("thumbnailImage")))
                    if (item->isVisible() && item->property("status").toInt() != 1) return false;
                return true;
            }(),
            kEventually);
        shoot(QStringLiteral("30-page-organizer"));
        QTest::keyClick(m_window, Qt::Key_Space);
        QQuickItem* large = m_w.item("largePage");
        QTRY_VERIFY_WITH_TIMEOUT(large && large->isVisible() && large->property("status").toInt() == 1,
                                 kEventually);
        shoot(QStringLiteral("31-page-preview"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(grid->hasActiveFocus(), kEventually);
        QVERIFY(tabTo(QStringLiteral("Save PDF")));
        QTest::keyClick(m_window, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->outputs()->count(), 1, kEventually);
        QCOMPARE(pdftotext(folder + QStringLiteral("/Pages (edited).pdf")).simplified().left(20),
                 QStringLiteral("Page 1 Page 3 Page 2"));
    }

    void scaledFirstWindowFitsTheScreen() {
        QTemporaryDir home;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath("config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home.filePath("state"));
        // Another test's window may own the session's name at this moment; this one must open its
        // own window, not hand the request over.
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                   QStringLiteral("unix:path=/nonexistent/zintu-test-bus"));
        QProcess app;
        app.setProcessEnvironment(env);
        // Whatever the program says before it fails belongs in this test's log.
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(zintuBinary(), {});
        QVERIFY(app.waitForStarted());
        const QRect screen = m_window->screen()->geometry();
        const auto output = [](const QString& program, const QStringList& arguments) {
            QProcess tool;
            tool.start(program, arguments);
            tool.waitForFinished();
            return QString::fromUtf8(tool.readAllStandardOutput());
        };
        // The program's own top-level window as it is shown: unmapped windows and the toolkit's
        // helper windows (a pixel or a few wide) are in the tree too, of this process as well.
        const auto shownWindow = [&]() -> QRect {
            static const QRegularExpression row(QStringLiteral(
                "0x([0-9a-f]+) \"Zintu\".*\\s(\\d+)x(\\d+)\\+-?\\d+\\+-?\\d+\\s+\\+(-?\\d+)\\+(-?\\d+)"));
            static const QRegularExpression pid(QStringLiteral("_NET_WM_PID\\(CARDINAL\\) = (\\d+)"));
            const QStringList lines =
                output(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")})
                    .split(u'\n');
            for (const QString& line : lines) {
                const QRegularExpressionMatch m = row.match(line);
                if (!m.hasMatch() || m.captured(2).toInt() < 100) continue;
                const QString id = QStringLiteral("0x") + m.captured(1);
                const QRegularExpressionMatch owner = pid.match(output(
                    QStringLiteral("xprop"), {QStringLiteral("-id"), id, QStringLiteral("_NET_WM_PID")}));
                if (!owner.hasMatch() || owner.captured(1).toLongLong() != app.processId()) continue;
                if (!output(QStringLiteral("xwininfo"), {QStringLiteral("-id"), id})
                         .contains(QLatin1String("IsViewable")))
                    continue;
                // With the frame the window manager draws around it: its title bar must be on
                // the screen too.
                static const QRegularExpression extents(
                    QStringLiteral("_NET_FRAME_EXTENTS\\(CARDINAL\\) = (\\d+), (\\d+), (\\d+), (\\d+)"));
                const QRegularExpressionMatch frame =
                    extents.match(output(QStringLiteral("xprop"),
                                         {QStringLiteral("-id"), id, QStringLiteral("_NET_FRAME_EXTENTS")}));
                if (!frame.hasMatch()) continue;
                return QRect(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(2).toInt(),
                             m.captured(3).toInt())
                    .adjusted(-frame.captured(1).toInt(), -frame.captured(3).toInt(),
                              frame.captured(2).toInt(), frame.captured(4).toInt());
            }
            return QRect();
        };
        QRect found;
        // The window manager may map the window first and place it a moment later: wait for it to
        // fit, and report where it stayed when it never does.
        (void)QTest::qWaitFor(
            [&] {
                if (app.state() != QProcess::Running) return true;
                found = shownWindow();
                return !found.isEmpty() && screen.contains(found);
            },
            kEventually);
        QVERIFY2(app.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the program ended with status %1").arg(app.exitCode())));
        QVERIFY2(!found.isEmpty(), "the second window never appeared");
        // The whole screen, once the other window has drawn itself over the black root window.
        QImage shot;
        const QPoint inside = found.intersected(screen).topLeft() + QPoint(8, 40);
        const bool drawn = QTest::qWaitFor(
            [&] {
                shot = m_window->screen()->grabWindow(0).toImage();
                return app.state() != QProcess::Running || shot.pixelColor(inside) != QColor(Qt::black);
            },
            kEventually);
        QVERIFY2(app.state() == QProcess::Running,
                 qPrintable(QStringLiteral("the program ended with status %1").arg(app.exitCode())));
        QVERIFY2(drawn, "the second window never drew itself");
        shot.save(m_shots + QStringLiteral("/30-scaled-2x.png"));
        app.terminate();
        app.waitForFinished();
        QVERIFY2(screen.contains(found), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                        .arg(found.x())
                                                        .arg(found.y())
                                                        .arg(found.width())
                                                        .arg(found.height())
                                                        .arg(screen.width())
                                                        .arg(screen.height())));
    }
};

int main(int argc, char** argv) { return runDesktopTest<WindowDesktopTest>(argc, argv); }

#include "tst_window_desktop.moc"
