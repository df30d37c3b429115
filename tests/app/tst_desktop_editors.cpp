// The editor sheets in the real window on a desktop: each opens from the palette with all its
// controls on screen even from the window's smallest size, Tab reaches them, Return saves only
// once there is something to save, Escape closes without a file, and a save that ends after its
// sheet was closed lists its file without closing the sheet open then.

#include "PdfFixtures.h"
#include "WindowTestSupport.h"

#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

// Files in `folder` whose names contain `word`.
QStringList outputsIn(const QString& folder, const QString& word) {
    QStringList found;
    for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files))
        if (info.fileName().contains(word)) found.append(info.fileName());
    return found;
}

void collectControls(QQuickItem* root, QList<QQuickItem*>& found) {
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible()) continue;
        if (child->inherits("QQuickAbstractButton") || child->inherits("QQuickSlider") ||
            child->inherits("QQuickSpinBox"))
            found.append(child);
        collectControls(child, found);
    }
}

}  // namespace

class DesktopEditorsTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_hold;
    DrivenWindow m_desk;

    // The editor sheet's content (the sheet is a popup, not an item of the window's own tree).
    QQuickItem* sheet() {
        QObject* popup = m_desk.window->findChild<QObject*>(QStringLiteral("editorPopup"));
        if (!popup) popup = m_desk.window->contentItem()->findChild<QObject*>(QStringLiteral("editorPopup"));
        return popup ? popup->property("contentItem").value<QQuickItem*>() : nullptr;
    }

    void openFromPalette(const QString& title) { QVERIFY(m_desk.openFromPalette(title)); }

    QQuickItem* markLayer() {
        QQuickItem* layer = nullptr;
        // None when it never shows: the caller's check says so.
        static_cast<void>(QTest::qWaitFor(
            [&] { return (layer = m_desk.item(QStringLiteral("markLayer"))) != nullptr; }, kEventually));
        return layer;
    }

    // A drag across the middle of the mark layer, in steps.
    void dragAcross(QQuickItem* layer) {
        const QPointF from = layer->mapToScene(QPointF(layer->width() * 0.3, layer->height() * 0.3));
        const QPointF to = layer->mapToScene(QPointF(layer->width() * 0.7, layer->height() * 0.6));
        QTest::mousePress(m_desk.window, Qt::LeftButton, {}, from.toPoint());
        for (int step = 1; step <= 10; ++step)
            QTest::mouseMove(m_desk.window, (from + (to - from) * step / 10.0).toPoint());
        QTest::mouseRelease(m_desk.window, Qt::LeftButton, {}, to.toPoint());
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_hold = m_dir.filePath(QStringLiteral("release-saves"));
        // The PDF editors' saves wait for this file while it is missing.
        qputenv("ZINTU_TEST_HOLD_EDITOR_SAVES", m_hold.toLocal8Bit());
        QVERIFY(m_desk.open(QSize(560, 420)));
    }

    void cleanupTestCase() { m_desk.close(); }

    void cleanup() {
        QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n')));
        m_desk.controller->cancelEditing();
        m_desk.controller->clear();
    }

    void editorsOpenUseAndClose_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("annotate") << "Annotate PDF"
                                  << "a.pdf"
                                  << "annotated";
        QTest::newRow("sign") << "Sign PDF"
                              << "s.pdf"
                              << "signed";
        QTest::newRow("blur regions") << "Blur / Pixelate Regions"
                                      << "photo.png"
                                      << "blurred";
    }
    void editorsOpenUseAndClose() {
        QFETCH(QString, title);
        QFETCH(QString, file);
        QFETCH(QString, suffix);
        QTemporaryDir folder;
        const QString path = folder.filePath(file);
        if (file.endsWith(".pdf")) {
            makeTextPdf(path, {QStringLiteral("Page one")});
        } else {
            QImage picture(320, 240, QImage::Format_RGB32);
            picture.fill(QColor(40, 120, 200));
            QVERIFY(picture.save(path));
        }
        QFile::remove(m_hold);
        writeFile(m_hold, "go");
        // From the smallest window the sheet still shows everything it has.
        m_desk.window->resize(560, 420);
        QTRY_COMPARE_WITH_TIMEOUT(m_desk.window->width(), 560, kEventually);
        QVERIFY(m_desk.ingest({path}));
        openFromPalette(title);
        QQuickItem* layer = markLayer();
        QVERIFY(layer);
        // The window grows to give the sheet its room.
        QTRY_VERIFY_WITH_TIMEOUT(m_desk.window->width() > 560 && m_desk.window->height() > 420, kEventually);
        QQuickItem* content = sheet();
        QVERIFY(content);
        QList<QQuickItem*> controls;
        collectControls(content, controls);
        QVERIFY(controls.size() >= 3);
        const QRectF screen(0, 0, m_desk.window->width(), m_desk.window->height());
        for (QQuickItem* control : controls) {
            const QRectF r = control->mapRectToScene(QRectF(0, 0, control->width(), control->height()));
            QVERIFY2(screen.contains(r), qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 in %6x%7")
                                                        .arg(accessibleNameOf(control))
                                                        .arg(r.x())
                                                        .arg(r.y())
                                                        .arg(r.width())
                                                        .arg(r.height())
                                                        .arg(screen.width())
                                                        .arg(screen.height())));
        }

        // Tab reaches every control that takes focus.
        QSet<QQuickItem*> reached;
        for (int i = 0; i < 80; ++i) {
            if (QQuickItem* item = m_desk.window->activeFocusItem()) reached.insert(item);
            QTest::keyClick(m_desk.window, Qt::Key_Tab);
        }
        for (QQuickItem* control : controls) {
            if (!control->isEnabled() ||
                !(control->activeFocusOnTab() || (control->property("focusPolicy").toInt() & Qt::TabFocus)))
                continue;
            bool found = false;
            for (QQuickItem* item : reached) found = found || isWithin(item, control);
            QVERIFY2(found, qPrintable(QStringLiteral("Tab never reaches ") + accessibleNameOf(control) +
                                       u' ' + control->property("text").toString()));
        }

        // Nothing to save yet: Return does nothing.
        QTest::keyClick(m_desk.window, Qt::Key_Return);
        QTest::qWait(0);
        QVERIFY(m_desk.controller->isEditing());
        QVERIFY(outputsIn(folder.path(), suffix).isEmpty());

        // A drag, then Return saves and the sheet closes.
        QTRY_VERIFY_WITH_TIMEOUT(layer->property("hasBackdrop").toBool() || file.endsWith("s.pdf"),
                                 kEventually);
        dragAcross(layer);
        QTest::keyClick(m_desk.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isEditing(), kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(outputsIn(folder.path(), suffix).size(), 1, kEventually);
        QCOMPARE(m_desk.controller->outputs()->count(), 1);

        // Escape closes without writing.
        openFromPalette(title);
        QVERIFY(markLayer());
        QTest::keyClick(m_desk.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isEditing(), kEventually);
        QCOMPARE(outputsIn(folder.path(), suffix).size(), 1);
    }

    // An editor that asks for more room than the window has, from a window at the bottom of the
    // screen: the window grows as far as the screen's free area allows, its frame stays on the
    // screen, every control of the sheet is in view, and closing the sheet gives the window back
    // the geometry it had. (Also run at twice the scale on a 1600x1000 screen, where the sheet's
    // room is less than it asks for.)
    void sheetFitsTheScreen() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("fit.pdf"));
        makeTextPdf(path, {QStringLiteral("Page one")});
        QVERIFY(m_desk.ingest({path}));
        QWindow* window = m_desk.window;
        const QRect available = window->screen()->availableGeometry();
        const QMargins frame = window->frameMargins();
        window->resize(580, 420);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), QSize(580, 420), kEventually);
        window->setFramePosition(
            QPoint(available.x() + 10, available.bottom() + 1 - 420 - frame.top() - frame.bottom()));
        QTRY_COMPARE_WITH_TIMEOUT(window->frameGeometry().bottom(), available.bottom(), kEventually);
        const QRect before = window->geometry();

        m_desk.controller->requestRun(QStringLiteral("pdf.annotate"));
        QTRY_VERIFY_WITH_TIMEOUT(m_desk.controller->isEditing(), kEventually);
        QVERIFY(markLayer());
        // Annotate asks for 720x620, in a sheet 20 from each edge.
        const QSize wanted = QSize(760, 660).boundedTo(available.size().shrunkBy(frame));
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), wanted, kEventually);
        QTRY_VERIFY2_WITH_TIMEOUT(available.contains(window->frameGeometry()),
                                  qPrintable(QStringLiteral("frame %1,%2 %3x%4 on %5x%6")
                                                 .arg(window->frameGeometry().x())
                                                 .arg(window->frameGeometry().y())
                                                 .arg(window->frameGeometry().width())
                                                 .arg(window->frameGeometry().height())
                                                 .arg(available.width())
                                                 .arg(available.height())),
                                  kEventually);
        QQuickItem* content = sheet();
        QVERIFY(content);
        QList<QQuickItem*> controls;
        collectControls(content, controls);
        QVERIFY(controls.size() >= 5);
        // The sheet's layout follows the window's new size on the next polish.
        const auto outside = [&]() -> QString {
            const QRect shown = window->geometry();
            for (QQuickItem* control : controls) {
                const QRectF r(control->mapToGlobal(QPointF(0, 0)), control->size());
                if (!QRectF(shown).contains(r))
                    return QStringLiteral("%1 %2 at %3,%4 %5x%6 in %7,%8 %9x%10")
                        .arg(accessibleNameOf(control), control->property("text").toString())
                        .arg(r.x())
                        .arg(r.y())
                        .arg(r.width())
                        .arg(r.height())
                        .arg(shown.x())
                        .arg(shown.y())
                        .arg(shown.width())
                        .arg(shown.height());
            }
            return {};
        };
        QTRY_VERIFY2_WITH_TIMEOUT(outside().isEmpty(), qPrintable(outside()), kEventually);
        m_desk.shoot(desktopShotFolder() + QStringLiteral("/sheet-fits-scale-") +
                     QString::number(window->devicePixelRatio()) + QStringLiteral(".png"));

        QTest::keyClick(m_desk.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isEditing(), kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(window->geometry(), before, kEventually);
    }

    // Each thing is said once, in the symbol it is named by: a check box of a form shows its
    // field's name once, above it (the box itself is named for assistive tools), and the blur
    // editor's Clear shows the cross that clears, not a bin.
    void sheetsSayEachThingOnce() {
        QTemporaryDir folder;
        const QString form = makeFormPdf(folder.filePath(QStringLiteral("form.pdf")));
        QVERIFY(m_desk.ingest({form}));
        openFromPalette(QStringLiteral("Fill PDF Form"));
        QQuickItem* content = sheet();
        QVERIFY(content);
        QQuickItem* box = nullptr;
        const std::function<void(QQuickItem*)> findBox = [&](QQuickItem* item) {
            if (item->isVisible() && item->inherits("QQuickCheckBox") &&
                accessibleNameOf(item) == QLatin1String("agree"))
                box = item;
            for (QQuickItem* child : item->childItems()) findBox(child);
        };
        QTRY_VERIFY_WITH_TIMEOUT((findBox(content), box != nullptr), kEventually);
        int shown = 0;
        const std::function<void(QQuickItem*)> countShown = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            if (item->inherits("QQuickText") && item->property("text").toString() == QLatin1String("agree"))
                ++shown;
            for (QQuickItem* child : item->childItems()) countShown(child);
        };
        countShown(content);
        QCOMPARE(shown, 1);
        m_desk.shoot(desktopShotFolder() + QStringLiteral("/sheet-form-fields.png"));
        QTest::keyClick(m_desk.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isEditing(), kEventually);
        m_desk.controller->clear();

        const QString path = folder.filePath(QStringLiteral("photo.png"));
        QImage picture(320, 240, QImage::Format_RGB32);
        picture.fill(QColor(40, 120, 200));
        QVERIFY(picture.save(path));
        QVERIFY(m_desk.ingest({path}));
        openFromPalette(QStringLiteral("Blur / Pixelate Regions"));
        QQuickItem* clear = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((clear = m_desk.item(QStringLiteral("clearRegions"))) != nullptr,
                                 kEventually);
        QCOMPARE(clear->property("symbol").toString(), QStringLiteral("xmark"));
        QVERIFY(findText(clear, QStringLiteral("Clear")));
        m_desk.shoot(desktopShotFolder() + QStringLiteral("/sheet-blur-clear.png"));
        QTest::keyClick(m_desk.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isEditing(), kEventually);
    }

    // A save held until after its sheet was cancelled and another opened: its file is listed, and
    // the sheet open now stays.
    void lateSaveLeavesTheNextSheetOpen() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("late.pdf"));
        makeTextPdf(path, {QStringLiteral("Late")});
        QFile::remove(m_hold);
        QVERIFY(m_desk.ingest({path}));
        openFromPalette(QStringLiteral("Annotate PDF"));
        QQuickItem* layer = markLayer();
        QTRY_VERIFY_WITH_TIMEOUT(layer->property("hasBackdrop").toBool(), kEventually);
        dragAcross(layer);
        QTest::keyClick(m_desk.window, Qt::Key_Return);
        QTest::keyClick(m_desk.window, Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isEditing(), kEventually);
        openFromPalette(QStringLiteral("Sign PDF"));
        writeFile(m_hold, "go");
        QTRY_COMPARE_WITH_TIMEOUT(outputsIn(folder.path(), QStringLiteral("annotated")).size(), 1,
                                  kEventually);
        QTRY_COMPARE_WITH_TIMEOUT(m_desk.controller->outputs()->count(), 1, kEventually);
        QVERIFY(m_desk.controller->isEditing());
        QCOMPARE(m_desk.controller->editingTitle(), QStringLiteral("Sign PDF"));
    }
};

int main(int argc, char** argv) { return runDesktopTest<DesktopEditorsTest>(argc, argv); }
#include "tst_desktop_editors.moc"
