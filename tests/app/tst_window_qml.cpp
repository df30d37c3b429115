#include "PdfFixtures.h"
#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/PageOrganizer.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "framework/OperationRegistry.h"
#include "platform/Settings.h"

#include <QClipboard>
#include <QDirIterator>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

// Banners leave only when the test says so.
struct ManualClock {
    QList<std::function<void()>> pending;
    BannerCenter::Scheduler scheduler() {
        return [this](std::chrono::milliseconds, QObject*, std::function<void()> action) {
            pending.append(std::move(action));
        };
    }
    void fireAll() {
        const auto actions = std::exchange(pending, {});
        for (const auto& a : actions) a();
    }
};

void typeText(QWindow* window, const char* text) {
    for (const char* c = text; *c; ++c) QTest::keyClick(window, *c);
}

QQuickItem* findItem(QQuickWindow* window, const QString& name) {
    if (auto* item = window->contentItem()->findChild<QQuickItem*>(name)) return item;
    return window->findChild<QQuickItem*>(name);
}

// The texts of the visible text items in the window.
QStringList shownTexts(QQuickWindow* window) {
    QStringList texts;
    for (QQuickItem* item :
         window->contentItem()->findChildren<QQuickItem*>() + window->findChildren<QQuickItem*>()) {
        if (item->isVisible() && item->inherits("QQuickText"))
            texts.append(item->property("text").toString());
    }
    return texts;
}

}  // namespace

class WindowQmlTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;
    ManualClock m_clock;
    std::unique_ptr<BannerCenter> m_banners;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<AppController> m_controller;
    QQuickWindow* m_window = nullptr;

    void shoot(const QString& name) {
        // Grabbing polishes and renders the scene as it stands; what is posted for it lands first.
        QCoreApplication::processEvents();
        const QImage image = m_window->grabWindow();
        QVERIFY(!image.isNull());
        QVERIFY(image.save(m_shots + u'/' + name + QStringLiteral(".png")));
    }

    void ingest(const QStringList& paths) {
        QList<QUrl> urls;
        for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest(urls);
        QVERIFY(done.wait(kEventually));
    }

    void waitForRun() {
        if (!m_controller->isRunning()) return;
        QSignalSpy finished(m_controller.get(), &AppController::runFinished);
        QVERIFY(finished.wait(kEventually));
    }

    QString lastBanner() const {
        return m_banners->banners().isEmpty() ? QString() : m_banners->banners().last().message;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots");
        QDir().mkpath(m_shots);
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        OperationRegistry::shared().add<StampOperation>();
        OperationRegistry::shared().add<SlowOperation>();
        qInstallMessageHandler(recordQuickWarnings);

        m_banners = std::make_unique<BannerCenter>(m_clock.scheduler());
        m_engine = std::make_unique<QQmlEngine>();
        m_controller = std::make_unique<AppController>(OperationRegistry::shared(), *m_banners);
        m_window = createMainWindow(*m_engine, *m_controller);
        QVERIFY(m_window);
        m_window->resize(580, 580);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
    }

    void cleanupTestCase() {
        // The editor closed, the list emptied and drawn once more: the pictures the last test showed give
        // their textures back to the window's scene graph while it is still there to free them.
        if (m_controller->isEditing()) m_controller->cancelEditing();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isEditing(), kEventually);
        m_controller->clear();
        m_window->grabWindow();
        delete m_window;
        m_window = nullptr;
        // Deferred deletions of the scene graph (textures of images and text) run before the
        // engine goes, so nothing is left behind.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        m_engine.reset();
        m_controller.reset();
        qInstallMessageHandler(nullptr);
    }

    // Every view of the window and of the controls it shares compiles, and nothing the tests do
    // makes QML complain.
    void cleanup() { QVERIFY2(g_warnings.isEmpty(), qPrintable(g_warnings.join(u'\n'))); }

    void everyViewCompiles() {
        int count = 0;
        for (const QString& module :
             {QStringLiteral(":/Zintu/App"), QStringLiteral(":/qt-project.org/imports/Zintu/Ui")}) {
            QDirIterator it(module, {QStringLiteral("*.qml")});
            while (it.hasNext()) {
                const QString path = it.next();
                QQmlComponent component(m_engine.get(), QUrl(QStringLiteral("qrc") + path));
                QVERIFY2(component.isReady(), qPrintable(path + u' ' + component.errorString()));
                ++count;
            }
        }
        QVERIFY(count >= 20);
    }

    void emptyWindow() {
        QVERIFY(findItem(m_window, "dropZone")->isVisible());
        QVERIFY(shownTexts(m_window).contains(QStringLiteral("or press Ctrl+O to choose")));
        shoot(QStringLiteral("01-empty"));
        QQuickItem* menu = findItem(m_window, "menuButton");
        QTest::mouseClick(m_window, Qt::LeftButton, {},
                          menu->mapToScene(QPointF(menu->width() / 2, menu->height() / 2)).toPoint());
        shoot(QStringLiteral("09-menu"));
        QTest::keyClick(m_window, Qt::Key_Escape);
    }

    void filesWithPreviewAndChips() {
        const QString pdf = m_dir.filePath("a.pdf");
        writeFile(
            pdf,
            "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj<</Type/Catalog>>endobj\ntrailer<</Root 1 0 R>>\n%%EOF\n");
        const QString png = m_dir.filePath("b.png");
        mustRun("vips", {"gaussnoise", m_dir.filePath("noise.v"), "2400", "1600"});
        mustRun("vips", {"colourspace", m_dir.filePath("noise.v"), png, "srgb"});
        ingest({pdf, png});
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window, "fileListView")->isVisible(), kEventually);
        QCOMPARE(m_controller->files()->count(), 2);
        QQuickItem* preview = findItem(m_window, "imagePreview");
        QVERIFY(preview);
        QTRY_COMPARE_WITH_TIMEOUT(preview->property("status").toInt(), 1, kEventually);
        QCOMPARE(preview->property("pixelSizeText").toString(), QString::fromUtf8("2400 × 1600"));
        QVERIFY(findItem(m_window, "pixelSize")->isVisible());
        QVERIFY(m_controller->suggestions()->count() > 0);
        QVERIFY(findItem(m_window, "suggestions")->isVisible());
        QVERIFY(shownTexts(m_window).contains(QStringLiteral("Save to ") +
                                              m_controller->outputDestinationLabel()));
        shoot(QStringLiteral("02-files"));
    }

    void paletteTypesAndRuns() {
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QVERIFY(m_controller->showPalette());
        QQuickItem* search = findItem(m_window, "paletteSearch");
        QTRY_VERIFY_WITH_TIMEOUT(search && search->hasActiveFocus(), kEventually);
        QCOMPARE(m_controller->palette()->count(), int(OperationRegistry::shared().operations().size()));
        shoot(QStringLiteral("03-palette-all"));
        // Ctrl+V inside the search field is the field's own paste, not the window's.
        QGuiApplication::clipboard()->setText(QStringLiteral("ident"));
        QTest::keyClick(m_window, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->palette()->query(), QStringLiteral("ident"), kEventually);
        QCOMPARE(m_controller->files()->count(), 2);
        shoot(QStringLiteral("03-palette-ident"));

        // Arrows wrap; Return runs the highlighted row.
        const int rows = m_controller->palette()->count();
        QVERIFY(rows >= 1);
        QTest::keyClick(m_window, Qt::Key_Up);
        QCOMPARE(m_controller->palette()->selectedIndex(), rows - 1);
        QTest::keyClick(m_window, Qt::Key_Down);
        QCOMPARE(m_controller->palette()->selectedIndex(), 0);
        QCOMPARE(m_controller->palette()->rows().first().op->id(), QStringLiteral("stub.identity"));
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(!m_controller->showPalette());
        waitForRun();
        QVERIFY(QFileInfo::exists(m_dir.filePath("a (copy).pdf")));
        QVERIFY(QFileInfo::exists(m_dir.filePath("b (copy).png")));
        QVERIFY(lastBanner().startsWith(QStringLiteral("Created ")));
        QVERIFY(lastBanner().contains(QStringLiteral("a (copy).pdf")));
        QTRY_COMPARE_WITH_TIMEOUT(findItem(m_window, "outputList")->property("count").toInt(), 2,
                                  kEventually);
        shoot(QStringLiteral("04-outputs"));

        // Escape closes without running.
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window, "paletteSearch")->hasActiveFocus(), kEventually);
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(!m_controller->showPalette());
    }

    void pdfAloneRunsIdentityFromThePalette() {
        // The acceptance path with one PDF: the banner names exactly its copy.
        m_controller->clear();
        const QString pdf = m_dir.filePath("solo.pdf");
        writeFile(pdf, "%PDF-1.4\n");
        ingest({pdf});
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window, "paletteSearch")->hasActiveFocus(), kEventually);
        typeText(m_window, "ident");
        QTest::keyClick(m_window, Qt::Key_Return);
        waitForRun();
        QCOMPARE(lastBanner(), QStringLiteral("Created solo (copy).pdf"));
    }

    void configurationPanelKeys() {
        m_controller->requestRun(QStringLiteral("test.stamp"));
        QVERIFY(m_controller->isConfiguring());
        QQuickItem* field = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((field = findItem(m_window, "labelField")) != nullptr, kEventually);
        shoot(QStringLiteral("05-configure"));

        // With the palette over the panel, Return and Escape belong to the palette.
        QTest::keyClick(m_window, Qt::Key_K, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window, "paletteSearch")->hasActiveFocus(), kEventually);
        typeText(m_window, "qqqqqqq");
        QCOMPARE(m_controller->palette()->count(), 0);
        QTest::keyClick(m_window, Qt::Key_Return);  // no rows: nothing runs, the palette stays
        QVERIFY(m_controller->showPalette());
        QVERIFY(m_controller->isConfiguring());
        QVERIFY(!m_controller->isRunning());
        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(!m_controller->showPalette());
        QVERIFY(m_controller->isConfiguring());

        QTest::keyClick(m_window, Qt::Key_Escape);
        QVERIFY(!m_controller->isConfiguring());

        m_controller->requestRun(QStringLiteral("test.stamp"));
        QTRY_VERIFY_WITH_TIMEOUT((field = findItem(m_window, "labelField")) != nullptr, kEventually);
        field->forceActiveFocus();
        typeText(m_window, "!");
        QTest::keyClick(m_window, Qt::Key_Return);
        QVERIFY(!m_controller->isConfiguring());
        waitForRun();
        QCOMPARE(lastBanner(), QStringLiteral("Stamped default!."));
    }

    void progressAndCancel() {
        m_controller->requestRun(QStringLiteral("test.slow"));
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->statusText(), QStringLiteral("Working on it"), kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(shownTexts(m_window).contains(QStringLiteral("Running Slow")), kEventually);
        shoot(QStringLiteral("06-running"));
        m_controller->cancelRun();
        waitForRun();
        QCOMPARE(lastBanner(), QStringLiteral("Cancelled."));
    }

    void bannersComeAndGo() {
        QQuickItem* list = findItem(m_window, "banners");
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 3, kEventually);  // at most three on show
        shoot(QStringLiteral("07-banners"));
        m_clock.fireAll();  // info and success ones leave after their time
        QTRY_VERIFY_WITH_TIMEOUT(list->property("count").toInt() < 3, kEventually);
        const int left = list->property("count").toInt();
        m_controller->requestRun(QStringLiteral("no.such"));  // unknown ids are ignored by the view's entry
        m_banners->post(Banner(BannerStyle::warning, QStringLiteral("Keep me.")));
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), left + 1, kEventually);
        m_clock.fireAll();  // warnings stay
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), left + 1, kEventually);
        m_banners->dismiss(m_banners->banners().last().id);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), left, kEventually);
    }

    void pasteAddsAnImage() {
        m_window->contentItem()->forceActiveFocus();
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QGuiApplication::clipboard()->setImage(image);
        const int before = m_controller->files()->count();
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        QTest::keyClick(m_window, Qt::Key_V, Qt::ControlModifier);  // may already deliver the intake
        QVERIFY(done.size() > 0 || done.wait(kEventually));
        QCOMPARE(m_controller->files()->count(), before + 1);
        const QString name = m_controller->droppedFiles().last().fileName();
        QVERIFY2(QRegularExpression(
                     QStringLiteral(
                         "^Pasted \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d( \\(\\d+\\))?\\.png$"))
                     .match(name)
                     .hasMatch(),
                 qPrintable(name));
        shoot(QStringLiteral("08-pasted"));
    }

    // `zintu FILE...` is the window, not the usage, also when some or all of the files are not
    // there (the window names them): it keeps running, quietly, until closed.
    void programOpensTheWindow_data() {
        QTest::addColumn<QStringList>("files");
        QTest::newRow("a file") << QStringList{"a.pdf"};
        QTest::newRow("a file and a typo") << QStringList{"a.pdf", "typo.pdf"};
        QTest::newRow("only a typo") << QStringList{"typo.pdf"};
    }
    void programOpensTheWindow() {
        QFETCH(QStringList, files);
        QStringList arguments;
        for (const QString& name : files) arguments.append(m_dir.filePath(name));
        QProcess zintu;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Its own settings: the first window records its initial sizing there just before showing.
        const QString config = m_dir.filePath(QStringLiteral("program-config/") + QTest::currentDataTag());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
        zintu.setProcessEnvironment(env);
        zintu.start(zintuBinary(), arguments);
        QVERIFY(zintu.waitForStarted());
        const auto windowShown = [&] {
            return QSettings(config + QStringLiteral("/zintu/zintu.ini"), QSettings::IniFormat)
                .value(QString::fromLatin1(settings::kDidSetInitialWindowSize))
                .toBool();
        };
        QTRY_VERIFY_WITH_TIMEOUT(windowShown() || zintu.state() == QProcess::NotRunning, kEventually);
        QVERIFY2(windowShown(), qPrintable(QString::fromLocal8Bit(zintu.readAllStandardError())));
        QVERIFY(!zintu.waitForFinished(1000));  // and it stays up with the file taken in
        zintu.kill();
        zintu.waitForFinished();
        const QString err = QString::fromLocal8Bit(zintu.readAllStandardError());
        QVERIFY2(!err.contains(QStringLiteral("qrc:/")) && !err.contains(QStringLiteral("Usage")),
                 qPrintable(err));
    }

    // The first window of the first start and of a later one (its default size) fits the screen's
    // free area, and keeps its size where that fits. ctest runs this once more at a scale factor
    // of 2, which leaves the offscreen screen less room than the default size.
    void firstWindowFitsTheScreen() {
        settings::remove(QString::fromLatin1(settings::kDidSetInitialWindowSize));
        BannerCenter banners(m_clock.scheduler());
        AppController controller(OperationRegistry::shared(), banners);
        for (const bool firstStart : {true, false}) {
            std::unique_ptr<QQuickWindow> window(createMainWindow(*m_engine, controller));
            QVERIFY(window);
            const QSize defaultSize = window->size();
            configureWindow(*window);
            const QRect available = window->screen()->availableGeometry();
            const QRect frame(window->position(), window->size());
            const QString what = QStringLiteral("%1: %2,%3 %4x%5 on %6,%7 %8x%9")
                                     .arg(firstStart ? "first start" : "later start")
                                     .arg(frame.x())
                                     .arg(frame.y())
                                     .arg(frame.width())
                                     .arg(frame.height())
                                     .arg(available.x())
                                     .arg(available.y())
                                     .arg(available.width())
                                     .arg(available.height());
            QVERIFY2(frame.width() <= available.width() && frame.height() <= available.height(),
                     qPrintable(what));
            QVERIFY2(window->minimumWidth() <= frame.width() && window->minimumHeight() <= frame.height(),
                     qPrintable(what));
            // Placed by the program (not left to the window manager): all of it on the screen.
            if (firstStart || frame.size() != defaultSize)
                QVERIFY2(available.contains(frame), qPrintable(what));
            if (!firstStart && available.width() >= defaultSize.width() &&
                available.height() >= defaultSize.height())
                QCOMPARE(frame.size(), defaultSize);
        }
    }

    // The page organizer by mouse and keyboard: page 3 dragged to the front, two pages deleted
    // with the Delete key, then saved.
    void pageOrganizerByMouseAndKeys() {
        m_controller->clear();
        m_window->resize(760, 900);
        const auto restore = qScopeGuard([&] { m_window->resize(580, 580); });
        const QString folder = m_dir.filePath(QStringLiteral("organizer"));
        QStringList texts;
        for (int i = 1; i <= 12; ++i) texts.append(QStringLiteral("Page ") + QString::number(i));
        const QString pdf = makeTextPdf(folder + QStringLiteral("/Pages.pdf"), texts);
        ingest({pdf});
        PDFPageOrganizer* organizer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (organizer = m_window->findChild<PDFPageOrganizer*>(QStringLiteral("pageOrganizer"))) ||
                (organizer =
                     m_window->contentItem()->findChild<PDFPageOrganizer*>(QStringLiteral("pageOrganizer"))),
            kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(organizer->status(), PDFPageOrganizer::Loaded, kEventually);
        QQuickItem* grid = findItem(m_window, QStringLiteral("pageGrid"));
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->hasActiveFocus(), kEventually);
        // Every thumbnail on screen arrives.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                int ready = 0;
                for (QQuickItem* item : findAllNamed(grid, QStringLiteral("thumbnailImage"))) {
                    if (!item->isVisible()) continue;
                    if (item->property("status").toInt() != 1) return false;
                    ++ready;
                }
                return ready >= 4;
            }(),
            kEventually);
        const auto tileOf = [&](int page) -> QQuickItem* {
            for (QQuickItem* tile : findAllNamed(grid, QStringLiteral("pageTile")))
                if (tile->parentItem() && tile->parentItem()->property("pageIndex").toInt() == page)
                    return tile;
            return nullptr;
        };
        const auto centre = [](QQuickItem* item) { return sceneRect(item).center().toPoint(); };
        QVERIFY(tileOf(2) && tileOf(0));

        // Drag page 3 onto page 1: it lands before it.
        const QPoint from = centre(tileOf(2));
        const QPoint to = centre(tileOf(0));
        QTest::mousePress(m_window, Qt::LeftButton, {}, from);
        for (int step = 1; step <= 10; ++step) QTest::mouseMove(m_window, from + (to - from) * step / 10);
        QCOMPARE(organizer->draggingIndex(), 2);
        QTest::mouseRelease(m_window, Qt::LeftButton, {}, to);
        QCOMPARE(organizer->pageOrder().front(), 2);
        QCOMPARE(organizer->draggingIndex(), -1);

        // Select pages 5 and 7, delete them by key.
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre(tileOf(4)));
        QTest::mouseClick(m_window, Qt::LeftButton, Qt::ControlModifier, centre(tileOf(6)));
        QCOMPARE(organizer->selectionCount(), 2);
        shoot(QStringLiteral("20-page-organizer"));
        QTest::keyClick(m_window, Qt::Key_Delete);
        QCOMPARE(organizer->countText(), QStringLiteral("10 of 12 pages"));

        QQuickItem* save = findItem(m_window, QStringLiteral("saveButton"));
        QVERIFY(save && save->isVisible());
        QTest::mouseClick(m_window, Qt::LeftButton, {}, centre(save));
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->outputs()->count(), 1, kEventually);
        const QString saved = folder + QStringLiteral("/Pages (edited).pdf");
        QCOMPARE(m_controller->outputs()->paths(), QStringList({saved}));
        QCOMPARE(lastBanner(), QStringLiteral("Saved Pages (edited).pdf."));
        QCOMPARE(pageCount(saved), 10);
        QCOMPARE(pdftotext(saved).simplified(),
                 QStringLiteral("Page 3 Page 1 Page 2 Page 4 Page 6 Page 8 Page 9 Page 10 Page 11 Page 12"));
        QVERIFY(!organizer->isSaving());

        // Space shows the focused page large; Escape closes it and the grid has the keys again.
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Space);
        QQuickItem* large = findItem(m_window, QStringLiteral("largePage"));
        QVERIFY(large);
        QTRY_VERIFY_WITH_TIMEOUT(large->isVisible() && large->property("status").toInt() == 1, kEventually);
        shoot(QStringLiteral("21-page-preview"));
        QTest::keyClick(m_window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!large->isVisible(), kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(grid->hasActiveFocus(), kEventually);
        shoot(QStringLiteral("22-after-preview"));
    }

    void clearingBringsTheDropZoneBack() {
        m_controller->clear();
        QTRY_VERIFY_WITH_TIMEOUT(findItem(m_window, "dropZone")->isVisible(), kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(!findItem(m_window, "fileListView")->isVisible(), kEventually);
    }

    // Every configurable operation that ships opens its own view in the panel, made with its
    // configuration and without a QML warning (cleanup() fails the test on any). Each view
    // declares the panel's contract: without its configuration and inputs it is not made at all.
    void everyBuiltInPanelLoads() {
        m_controller->clear();
        const QString pdf = makeRealFile(m_dir.filePath("panels"), "doc.pdf");
        const QStringList samples = QStringList{pdf} + panelSampleFiles(m_dir.filePath("panels"));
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
            QVERIFY2(!input.isEmpty(), qPrintable(type->id() + " accepts none of the sample files"));
            m_controller->clear();
            ingest({input});
            m_controller->requestRun(type->id());
            QVERIFY2(m_controller->isConfiguring(), qPrintable(type->id()));
            QQuickItem* loader = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((loader = findItem(m_window, "configView")) != nullptr, kEventually);
            QTRY_VERIFY2_WITH_TIMEOUT(loader->property("item").value<QQuickItem*>() != nullptr,
                                      qPrintable(type->id()), kEventually);
            QCOMPARE(loader->property("item").value<QQuickItem*>()->property("config").value<QObject*>(),
                     m_controller->configuringConfig());
            const QMetaObject* view = loader->property("item").value<QQuickItem*>()->metaObject();
            QCOMPARE(view->property(view->indexOfProperty("config")).typeName(),
                     QByteArray(m_controller->configuringConfig()->metaObject()->className()) + '*');
            QCOMPARE(view->property(view->indexOfProperty("inputs")).metaType(),
                     QMetaType::fromType<QStringList>());
            // Made bare, the view refuses; its bindings may complain of the missing configuration
            // on the way, which is no fault of the panel. It is made in the window, where its
            // animations have a clock.
            const QStringList earlier = std::exchange(g_warnings, {});
            QQmlComponent bare(m_engine.get(), type->viewUrl());
            std::unique_ptr<QObject> made(bare.beginCreate(m_engine->rootContext()));
            QVERIFY2(made, qPrintable(type->id()));
            qobject_cast<QQuickItem*>(made.get())->setParentItem(loader);
            bare.completeCreate();
            made.reset();
            g_warnings = earlier;
            QVERIFY2(bare.isError(), qPrintable(type->id()));
            for (const char* name : {"config", "inputs"}) {
                QVERIFY2(bare.errorString().contains(
                             QStringLiteral("Required property %1 was not initialized").arg(name)),
                         qPrintable(type->id() + u' ' + bare.errorString()));
            }
            m_controller->cancelConfig();
            ++checked;
        }
        QVERIFY(checked >= 10);
        m_controller->clear();
    }

    // Another operation chosen while one is being configured: its own view, made with its own
    // configuration, never the previous one's (cleanup() fails the test on a warning).
    void switchingOperationsSwapsTheView() {
        ingest({makeRealFile(m_dir.filePath("switch"), "doc.pdf")});
        QQuickItem* loader = nullptr;
        for (const char* id : {"pdf.split", "pdf.crop", "pdf.split"}) {
            m_controller->requestRun(QString::fromLatin1(id));
            QTRY_VERIFY((loader = findItem(m_window, "configView")) != nullptr);
            QTRY_VERIFY(loader->property("item").value<QQuickItem*>() != nullptr);
            QCOMPARE(loader->property("item").value<QQuickItem*>()->property("config").value<QObject*>(),
                     m_controller->configuringConfig());
        }
        m_controller->cancelConfig();
        m_controller->clear();
    }

    // Names holding a right-to-left override: a shell script that would read as a picture and a
    // PDF that would read as text. No text the window shows, in the list, the outputs, the banner
    // or the page organizer, holds a mark or override of direction: each is written out.
    void outsideNamesCannotTurnTheTextAround() {
        m_controller->clear();
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        const QString folder = m_dir.filePath(QStringLiteral("turned"));
        const QString script = folder + QStringLiteral("/holiday_\u202Egnp.sh");
        writeFile(script, "#!/bin/sh\necho hi\n");
        const QString pdf =
            makeTextPdf(folder + QStringLiteral("/invoice_\u202Etxt.pdf"), {QStringLiteral("Due")});
        ingest({script, pdf});
        m_controller->requestRun(QStringLiteral("stub.identity"));
        waitForRun();
        QTRY_COMPARE_WITH_TIMEOUT(m_controller->outputs()->count(), 2, kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(
            findItem(m_window, "pageGrid") && findItem(m_window, "pageGrid")->isVisible(), kEventually);
        shoot(QStringLiteral("10-names-with-an-override"));
        static const QRegularExpression turning(
            QStringLiteral("[\u061C\u200E\u200F\u202A-\u202E\u2066-\u2069]"));
        // Every text item of the window's tree, list rows and the overlay's sheets included.
        QStringList texts;
        const std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
            if (item->inherits("QQuickText") || item->inherits("QQuickTextInput") ||
                item->inherits("QQuickTextEdit"))
                texts.append(item->property("text").toString());
            texts.append(item->property("accessibleLabel").toString());
            for (QQuickItem* child : item->childItems()) collect(child);
        };
        collect(m_window->contentItem());
        for (const QString& text : texts)
            QVERIFY2(!text.contains(turning), qPrintable(text.toUtf8().toPercentEncoding()));
        for (const QString& shown :
             {QStringLiteral("holiday_\\u202egnp.sh"), QStringLiteral("invoice_\\u202etxt.pdf")})
            QVERIFY2(texts.contains(shown), qPrintable(texts.join(u'|')));
        QVERIFY2(lastBanner().contains(QStringLiteral("invoice_\\u202etxt (copy).pdf")),
                 qPrintable(lastBanner()));
        m_controller->clear();
    }

    // Banners come and go over the top of the window: under one the list stays where it is, so
    // what is under the pointer stays there; more move it down only as far as they need, so that
    // none covers the heading, and it comes back when they leave.
    void bannersLeaveTheListWhereItIs() {
        ingest({makeRealFile(m_dir.filePath("still"), "doc.pdf")});
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        QQuickItem* count = findItem(m_window, "fileCount");
        QTRY_VERIFY_WITH_TIMEOUT(count && count->isVisible(), kEventually);
        const auto top = [&] {
            (void)m_window->grabWindow();  // laid out and drawn as it stands
            return sceneRect(count).top();
        };
        const qreal before = top();
        QQuickItem* list = findItem(m_window, "banners");
        for (int shown = 1; shown <= 3; ++shown) {
            m_banners->post(Banner(BannerStyle::warning, QStringLiteral("Banner %1 of three.").arg(shown)));
            QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), shown, kEventually);
            if (shown == 1) QCOMPARE(top(), before);
            QTRY_VERIFY_WITH_TIMEOUT(top() >= sceneRect(list).bottom(), kEventually);
            QVERIFY(top() >= before);
        }
        shoot(QStringLiteral("11-banners-over-the-list"));
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        QTRY_COMPARE_WITH_TIMEOUT(list->property("count").toInt(), 0, kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(top(), before, kEventually);
        m_controller->clear();
    }

    // The form's sheet gives its first field the keys once the fields are in: typing fills it.
    void formSheetTypesIntoTheFirstField() {
        const QString form = makeFormPdf(m_dir.filePath(QStringLiteral("form.pdf")));
        ingest({form});
        m_window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(m_window));
        m_controller->requestRun(QStringLiteral("pdf.fill-forms"));
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->isEditing(), kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(
            m_window->activeFocusItem() && m_window->activeFocusItem()->inherits("QQuickTextInput"),
            kEventually);
        for (const char c : QByteArray("Ada")) QTest::keyClick(m_window, c);
        QObject* editor = m_controller->editingEditor();
        QVERIFY(editor);
        const QVariantMap first = editor->property("fields").toList().value(0).toMap();
        QCOMPARE(first.value(QStringLiteral("name")).toString(), QStringLiteral("name"));
        QVERIFY2(first.value(QStringLiteral("text")).toString().endsWith(QStringLiteral("Ada")),
                 qPrintable(first.value(QStringLiteral("text")).toString()));
        shoot(QStringLiteral("12-form-typed"));
        m_controller->cancelEditing();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isEditing(), kEventually);
        m_controller->clear();
    }
};

int main(int argc, char** argv) { return runDesktopTest<WindowQmlTest>(argc, argv); }

#include "tst_window_qml.moc"
