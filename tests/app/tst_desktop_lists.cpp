// The window's lists on a real X server with a window manager: Open Files, the page organizer's Up
// and Down at several widths, the trim panels' readouts, the file rows of a batch that partly
// failed, and an output folder that can't be written. Screenshots land under screenshots-desktop/.

#include "PdfFixtures.h"
#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/PageOrganizer.h"
#include "app/Registration.h"
#include "app/ScreenWords.h"
#include "app/Window.h"
#include "app/WindowModels.h"
#include "framework/OperationRegistry.h"
#include "framework/OutputFolder.h"
#include "platform/LocalNames.h"
#include "ui/FilePicker.h"

#include <QAccessible>
#include <QApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QListView>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>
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

QString accessibleText(QQuickItem* item, QAccessible::Text which) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    return face ? face->text(which) : QString();
}

}  // namespace

class DesktopListsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;
    DrivenWindow m_w;
    std::unique_ptr<BannerCenter>& m_banners = m_w.banners;
    std::unique_ptr<AppController>& m_controller = m_w.controller;
    QQuickWindow*& m_window = m_w.window;

    QQuickItem* root() const { return m_window->contentItem(); }

    void shoot(const QString& name) { m_w.shoot(m_shots + u'/' + name + QStringLiteral(".png")); }
    void ingest(const QStringList& paths) { QVERIFY(m_w.ingest(paths)); }
    QStringList bannerTexts() const { return m_w.bannerTexts(); }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_shots = desktopShotFolder();
        QVERIFY(m_w.open(QSize(760, 760)));
    }

    void cleanupTestCase() { m_w.close(); }

    void cleanup() {
        QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n')));
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        m_controller->cancelConfig();
        m_controller->clear();
        m_window->resize(760, 760);
        QTRY_VERIFY_WITH_TIMEOUT(!findNamed(root(), "configPanel")->isVisible(), kEventually);
    }

    // Down lands on the page drawn right below, whatever the number of columns (the list keeps the
    // grid narrower than five; wider grids are the organizer's own test). The widths sit
    // near the top of each column count's range, where a count that leaves out the spacing
    // between columns comes out one higher.
    void organizerDownLandsOnThePageBelow_data() {
        QTest::addColumn<int>("columns");
        QTest::newRow("3 columns") << 3;
        QTest::newRow("4 columns") << 4;
    }
    void organizerDownLandsOnThePageBelow() {
        QFETCH(int, columns);
        QStringList texts;
        for (int i = 1; i <= 14; ++i) texts.append(QStringLiteral("Page ") + QString::number(i));
        const QString pdf = makeTextPdf(m_dir.filePath(QStringLiteral("grid/Pages.pdf")), texts);
        ingest({pdf});
        PDFPageOrganizer* organizer = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (organizer = m_window->findChild<PDFPageOrganizer*>(QStringLiteral("pageOrganizer"))) &&
                organizer->status() == PDFPageOrganizer::Loaded,
            kEventually);
        QQuickItem* grid = findNamed(root(), QStringLiteral("pageGrid"));
        QVERIFY(grid);
        QTRY_VERIFY_WITH_TIMEOUT(grid->width() > 0, kEventually);
        // A column takes the thumbnail's width and 32 points; the grid keeps 16 more.
        const int column = int(PDFPageOrganizer::thumbnailSize().width()) + 32;
        const int wanted = column * (columns + 1) + 16 - 8;
        m_window->resize(m_window->width() + wanted - int(grid->width()), 760);
        // A scroll bar may take its width from the grid: any width of the range will do, and
        // 16 points below its top the count without the spacing is still one too many.
        QTRY_VERIFY2_WITH_TIMEOUT(grid->width() >= wanted - 16 && grid->width() <= wanted,
                                  qPrintable(QString::number(grid->width())), kEventually);

        grid->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Left);
        QCOMPARE(organizer->focusedIndex(), 0);
        QTest::keyClick(m_window, Qt::Key_Down);
        const int below = organizer->focusedIndex();
        // The tiles as drawn: the focused page's lies straight under the first page's.
        const auto tileOf = [&](int page) -> QQuickItem* {
            for (QQuickItem* tile : findAllNamed(grid, QStringLiteral("pageTile")))
                if (tile->parentItem()->property("pageIndex").toInt() == page) return tile;
            return nullptr;
        };
        QQuickItem* first = nullptr;
        QQuickItem* focused = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((first = tileOf(0)) && (focused = tileOf(below)), kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(qAbs(sceneRect(focused).left() - sceneRect(first).left()) < 1 &&
                                     qAbs(sceneRect(focused).top() - sceneRect(first).bottom() - 16) < 1,
                                 kEventually);
        QCOMPARE(below, columns);
        QTest::keyClick(m_window, Qt::Key_Up);
        QCOMPARE(organizer->focusedIndex(), 0);
        shoot(QStringLiteral("lists-organizer-") + QString::number(columns) + QStringLiteral("-columns"));
    }

    // Two steps right on Start and three left on End, as a person moves them: the readouts and
    // the caption say what the output will hold, to the tenth.
    void trimReadoutsShowTenths_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("file");
        QTest::newRow("audio") << "audio.trim"
                               << "sine=f=440:r=48000:d=8";
        QTest::newRow("video") << "video.trim"
                               << "testsrc=duration=8:size=64x48:rate=10";
    }
    void trimReadoutsShowTenths() {
        QFETCH(QString, operation);
        QFETCH(QString, file);
        const bool video = operation.startsWith(QLatin1String("video"));
        const QString path =
            m_dir.filePath(video ? QStringLiteral("eight.mp4") : QStringLiteral("eight.wav"));
        if (!QFileInfo::exists(path)) {
            QStringList args{"-v", "error", "-f", "lavfi", "-i", file};
            if (video) args += {"-pix_fmt", "yuv420p"};
            mustRun(QStringLiteral("ffmpeg"), args << path);
        }
        ingest({path});
        m_controller->requestRun(operation);
        QQuickItem* panel = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((panel = findNamed(root(), QStringLiteral("configPanel"))) &&
                                     findText(panel, QStringLiteral("Keeps 0:08.0 of 0:08.0.")),
                                 kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->activeFocusItem() && accessibleText(m_window->activeFocusItem(),
                                                                               QAccessible::Name) == "Start",
                                 kEventually);
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Right);
        QTest::keyClick(m_window, Qt::Key_Tab);
        QCOMPARE(accessibleText(m_window->activeFocusItem(), QAccessible::Name), QStringLiteral("End"));
        for (int i = 0; i < 3; ++i) QTest::keyClick(m_window, Qt::Key_Left);
        QTRY_VERIFY(findText(panel, QStringLiteral("Keeps 0:07.5 of 0:08.0.")));
        QVERIFY(findText(panel, QStringLiteral("0:00.2")));
        QVERIFY(findText(panel, QStringLiteral("0:07.7")));
        QCOMPARE(accessibleText(m_window->activeFocusItem(), QAccessible::Description),
                 QStringLiteral("0:07.7"));
        shoot(QStringLiteral("lists-trim-") + QTest::currentDataTag());
    }

    // A batch where two of three files fail: the banner keeps its summary, each failed row carries
    // a mark and its reason, and the two files called short.pdf are told apart by their folders.
    void failedFilesShowTheirReason() {
        const QString good =
            makeRealFile(m_dir.filePath(QStringLiteral("batch/a")), QStringLiteral("short.pdf"));
        const QString shortOne = m_dir.filePath(QStringLiteral("batch/b/short.pdf"));
        const QString corrupt = m_dir.filePath(QStringLiteral("batch/corrupt.pdf"));
        writeFile(shortOne, "%PDF-1.4\n");
        writeFile(corrupt, "%PDF-1.7\nthis is not a PDF at all\n");
        ingest({good, shortOne, corrupt});
        QCOMPARE(m_controller->files()->count(), 3);
        m_controller->requestRun(QStringLiteral("pdf.flatten"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isRunning() && !m_banners->banners().isEmpty(), kEventually);
        // The summary line as it was; the failed files in the order they finished.
        const QString summary = bannerTexts().value(0);
        QVERIFY2(
            summary == QStringLiteral("Created 1 of 3. 2 couldn't be processed: short.pdf, corrupt.pdf.") ||
                summary == QStringLiteral("Created 1 of 3. 2 couldn't be processed: corrupt.pdf, short.pdf."),
            qPrintable(summary));

        FileListModel* files = m_controller->files();
        QList<QQuickItem*> rows;
        QTRY_VERIFY_WITH_TIMEOUT((rows = findAllNamed(root(), QStringLiteral("failureMark"))).size() == 3,
                                 kEventually);
        for (int row = 0; row < 3; ++row) {
            const QModelIndex index = files->index(row);
            const QString path = files->data(index, FileListModel::PathRole).toString();
            const QString reason = files->data(index, FileListModel::FailureRole).toString();
            const QString folder = files->data(index, FileListModel::FolderRole).toString();
            QCOMPARE(reason.isEmpty(), path == good);
            if (!reason.isEmpty())
                QVERIFY2(reason.contains(QFileInfo(path).fileName()) && reason.endsWith(u'.'),
                         qPrintable(reason));
            QCOMPARE(folder, path == corrupt ? QString() : QFileInfo(path).absolutePath());
            // The row as drawn and as read out: the mark shows, the row describes the reason.
            QQuickItem* mark = nullptr;
            for (QQuickItem* candidate : rows)
                if (candidate->parentItem()->parentItem()->property("path").toString() == path)
                    mark = candidate;
            QVERIFY(mark);
            QCOMPARE(mark->isVisible(), !reason.isEmpty());
            QQuickItem* listItem = nullptr;
            for (QQuickItem* child : mark->parentItem()->parentItem()->childItems())
                if (accessibleText(child, QAccessible::Name).startsWith(QStringLiteral("short.pdf")) ||
                    accessibleText(child, QAccessible::Name).startsWith(QStringLiteral("corrupt.pdf")))
                    listItem = child;
            QVERIFY(listItem);
            QCOMPARE(accessibleText(listItem, QAccessible::Description), reason);
            if (!folder.isEmpty())
                QVERIFY(
                    accessibleText(listItem, QAccessible::Name).contains(QStringLiteral(" in ") + folder));
        }
        shoot(QStringLiteral("lists-failed-rows"));

        // The next run starts clean: its own failures, no earlier marks.
        m_controller->removeFile(files->data(files->index(2), FileListModel::FileIdRole).toString());
        m_controller->removeFile(files->data(files->index(1), FileListModel::FileIdRole).toString());
        while (!m_banners->banners().isEmpty()) m_banners->dismiss(m_banners->banners().first().id);
        m_controller->requestRun(QStringLiteral("pdf.flatten"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isRunning() && !m_banners->banners().isEmpty(), kEventually);
        QCOMPARE(files->data(files->index(0), FileListModel::FailureRole).toString(), QString());
        QCOMPARE(files->data(files->index(0), FileListModel::FolderRole).toString(), QString());
    }

    // A row's help says what a click does there: a picture or a PDF previews on a click, and a film,
    // which has no preview, only opens on a double click.
    void rowHelpSaysWhatAClickDoes() {
        const QString folder = m_dir.filePath(QStringLiteral("help"));
        const QString clip = makeRealFile(folder, QStringLiteral("clip.mp4"));
        const QString picture = makeRealFile(folder, QStringLiteral("pic.png"));
        ingest({clip, picture});
        const auto rowOf = [&](const QString& path) -> QQuickItem* {
            for (QQuickItem* item : findAllNamed(root(), QStringLiteral("fileRow")))
                if (item->property("path").toString() == path) return item;
            return nullptr;
        };
        // A help text on show: a visible item of that text outside the rows.
        const std::function<bool(QQuickItem*, const QString&)> showing = [&](QQuickItem* item,
                                                                             const QString& text) {
            if (!item->isVisible() || item->objectName() == QLatin1String("fileRow")) return false;
            if (item->property("text").toString() == text) return true;
            for (QQuickItem* child : item->childItems())
                if (showing(child, text)) return true;
            return false;
        };
        const QList<std::pair<QString, QString>> rows{{clip, words::doubleClickToOpen()},
                                                      {picture, words::clickToPreview()}};
        for (const auto& [path, help] : rows) {
            QQuickItem* row = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((row = rowOf(path)) != nullptr, kEventually);
            QTest::mouseMove(m_window, row->mapToScene(QPointF(80, row->height() / 2)).toPoint());
            QTRY_VERIFY2_WITH_TIMEOUT(showing(m_window->contentItem(), help), qPrintable(help), kEventually);
            shoot(QStringLiteral("lists-row-help-") + QFileInfo(path).suffix());
            QTest::mouseMove(m_window, QPoint(2, 2));
            QTRY_VERIFY_WITH_TIMEOUT(!showing(m_window->contentItem(), help), kEventually);
        }
    }

    // On a desktop without a dialog of its own (this window manager has none), Open Files shows
    // Qt's, which takes several files at once, and shows the chosen rows in readable colours.
    void openFilesTakesSeveral() {
        const QString folder = m_dir.filePath(QStringLiteral("picked"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList names{QStringLiteral("a.txt"), QStringLiteral("b.txt"), QStringLiteral("c.txt")};
        for (const QString& name : names) writeFile(folder + u'/' + name, "words\n");
        auto* picker = m_window->findChild<FilePicker*>(QStringLiteral("filePicker"));
        QVERIFY(picker);

        m_controller->openFilePicker();
        QFileDialog* dialog = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((dialog = picker->dialog()) && dialog->isVisible(), kEventually);
        dialog->setDirectory(folder);
        auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"));
        QVERIFY(view);
        QTRY_COMPARE_WITH_TIMEOUT(view->model()->rowCount(view->rootIndex()), 3, kEventually);
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Home);
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QCOMPARE(dialog->selectedFiles().size(), 3);
        const QPalette palette = view->palette();
        QVERIFY(contrast(palette.color(QPalette::Active, QPalette::Highlight),
                         palette.color(QPalette::Active, QPalette::HighlightedText)) >= 4.5);
        dialog->grab().save(m_shots + QStringLiteral("/lists-open-files.png"));

        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        QTest::keyClick(view, Qt::Key_Return);
        QVERIFY(done.wait(kEventually));
        QStringList listed;
        for (const InputFile& file : m_controller->droppedFiles()) listed.append(file.fileName());
        listed.sort();
        QCOMPARE(listed, names);
        QVERIFY(!m_controller->showFilePicker());
    }

    // A file whose name is Latin-1, dropped as a file manager drops it (its bytes percent-encoded)
    // and hashed: the banner on screen names what was made by its bytes, "\xe9" as the list and
    // the command line write it, and dragging the output out hands over the file itself.
    void bannerAndDragOfANameThatIsNotUtf8() {
        QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("latin"))));
        const QByteArray folder = QFile::encodeName(m_dir.filePath(QStringLiteral("latin")));
        const QByteArray input = folder + "/cr\xe9pe.txt";
        writeFile(pathFromNative(input), "crepe\n");
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest({QUrl::fromEncoded("file://" + input.toPercentEncoding("/"))});
        QVERIFY(done.wait(kEventually));
        m_controller->requestRun(QStringLiteral("text.hash-files"));
        QVERIFY(m_controller->isConfiguring());
        m_controller->runConfigured();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isRunning() && !m_banners->banners().isEmpty(), kEventually);
        const QString created = QStringLiteral("Created cr\\xe9pe (checksums).txt");
        QCOMPARE(bannerTexts(), QStringList{created});
        QList<QQuickItem*> messages;
        QTRY_VERIFY_WITH_TIMEOUT(
            (messages = findAllNamed(root(), QStringLiteral("bannerMessage"))).size() == 1, kEventually);
        QCOMPARE(messages.first()->property("text").toString(), created);
        QQuickItem* drag = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((drag = findNamed(root(), "outputDrag")) != nullptr, kEventually);
        const QVariantMap handed =
            QQmlProperty(drag, QStringLiteral("Drag.mimeData"), qmlContext(drag)).read().toMap();
        const QUrl url(handed.value(QStringLiteral("text/uri-list")).toString());
        QVERIFY2(url.isLocalFile(), qPrintable(url.toString()));
        QCOMPARE(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()),
                 folder + "/cr\xe9pe (checksums).txt");
        shoot(QStringLiteral("lists-latin-1-banner"));
        for (const char* name : {"/cr\xe9pe.txt", "/cr\xe9pe (checksums).txt"})
            ::unlink(QByteArray(folder + name).constData());
    }

    // A folder this process can't write into is refused as it is chosen; the choice stands
    // otherwise.
    void unwritableOutputFolderIsRefused() {
        const QString writable = m_dir.filePath(QStringLiteral("out-ok"));
        const QString locked = m_dir.filePath(QStringLiteral("out-locked"));
        QDir().mkpath(writable);
        QDir().mkpath(locked);
        QFile::setPermissions(locked, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        // A folder that really refuses a new file: the locked one, unless the permissions don't
        // bind this user, then the read-only kernel tables.
        QString refusing;
        for (const QString& candidate : {locked, QStringLiteral("/proc/sys")}) {
            QFile probe(candidate + QStringLiteral("/probe"));
            if (!probe.open(QIODevice::WriteOnly)) {
                refusing = candidate;
                break;
            }
            probe.close();
            probe.remove();
        }
        if (refusing.isEmpty()) QSKIP("every candidate folder takes new files here");

        m_controller->outputFolderChosen(QUrl::fromLocalFile(writable));
        QCOMPARE(savedOutputDirectory().value_or(QString()), writable);
        m_controller->outputFolderChosen(QUrl::fromLocalFile(refusing));
        QCOMPARE(bannerTexts().last(), QStringLiteral("Zintu can't write to ") + refusing + u'.');
        QCOMPARE(m_banners->banners().last().style, BannerStyle::error);
        QCOMPARE(savedOutputDirectory().value_or(QString()), writable);
        shoot(QStringLiteral("lists-unwritable-folder"));
        m_controller->resetOutputFolder();
        QFile::setPermissions(locked,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }
};

// A widget application, as the program's window is, so that the pickers' fallback can show.
int main(int argc, char** argv) { return runDesktopTest<DesktopListsTest, QApplication>(argc, argv); }

#include "tst_desktop_lists.moc"
