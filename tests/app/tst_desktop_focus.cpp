// Keyboard focus is seen on every Tab stop that is a button or a slider, in every operation's
// panel and in the text workbench: the focus outline is drawn on screen, in its colour, around
// the control. Only the button Return presses looks like the default one.

#include "PdfFixtures.h"
#include "WindowTestSupport.h"
#include "framework/InputFile.h"

#include <QAccessible>
#include <QImage>
#include <QPalette>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cmath>
#include <tuple>

using namespace zintu;
using namespace zintu::testing;

namespace {

QStringList& g_warnings = quickWarnings();

// What a person would call the item: its accessible name, else its text, else its object name.
QString describe(QQuickItem* item) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(item);
    QString name = face ? face->text(QAccessible::Name) : QString();
    if (name.isEmpty()) name = item->property("text").toString();
    if (name.isEmpty()) name = item->objectName();
    return QString::fromLatin1(item->metaObject()->className()) + u' ' + name;
}

bool isButtonOrSlider(const QQuickItem* item) {
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickSlider");
}

// The focus outline drawn for `control`: its own child, or one it names from around the frame
// it sits in (a text area without a frame of its own).
QQuickItem* ringOf(QQuickItem* control) {
    for (QQuickItem* child : control->childItems())
        if (child->objectName() == QLatin1String("focusRing")) return child;
    QQuickItem* root = control;
    while (root->parentItem()) root = root->parentItem();
    for (QQuickItem* ring : findAllNamed(root, QStringLiteral("focusRing")))
        if (ring->property("control").value<QQuickItem*>() == control) return ring;
    return nullptr;
}

// The control a focused item belongs to: an editable spin box's text is the spin box's.
QQuickItem* controlOf(QQuickItem* item) {
    QQuickItem* p = item;
    for (int depth = 0; p && depth < 2; ++depth, p = p->parentItem())
        if (p->inherits("QQuickSpinBox") || p->inherits("QQuickComboBox") || ringOf(p)) return p;
    return item;
}

// Texts beside a spin box that print its value again ("Frames 12" next to the box showing 12).
QStringList valuesShownTwice(QQuickItem* view) {
    QStringList twice;
    for (QQuickItem* box : view->findChildren<QQuickItem*>()) {
        if (!box->inherits("QQuickSpinBox") || !box->isVisible() || !box->parentItem()) continue;
        const QString value = box->property("displayText").toString();
        const QRegularExpression word(QStringLiteral("(^|\\W)") + QRegularExpression::escape(value) +
                                      QStringLiteral("($|\\W)"));
        for (QQuickItem* beside : box->parentItem()->childItems())
            if (beside != box && beside->isVisible() && beside->property("text").toString().contains(word))
                twice.append(beside->property("text").toString() + QStringLiteral(" beside ") + value);
    }
    return twice;
}

// The Tab stops whose focus the shared controls draw as an outline: buttons, sliders, spin boxes,
// combo boxes, and whatever a view gives an outline of its own.
bool showsRing(QQuickItem* control) {
    return isButtonOrSlider(control) || control->inherits("QQuickSpinBox") ||
           control->inherits("QQuickComboBox") || ringOf(control);
}

// Every button below `root`, nested views included.
void collectButtons(QQuickItem* root, QList<QQuickItem*>& found) {
    for (QQuickItem* child : root->childItems()) {
        if (child->inherits("QQuickButton")) found.append(child);
        collectButtons(child, found);
    }
}

// The controls of a view Tab should stop at: visible, enabled, taking focus from Tab, and not
// inside another such control (a spin box's own text field is the spin box's).
void collectTabStops(QQuickItem* root, QList<QQuickItem*>& found) {
    for (QQuickItem* child : root->childItems()) {
        if (!child->isVisible() || !child->isEnabled() || child->width() <= 0 || child->height() <= 0)
            continue;
        if (child->activeFocusOnTab()) {
            found.append(child);
            continue;
        }
        collectTabStops(child, found);
    }
}

// Whether `b` comes before `a` as a page is read: on the same line to its left, or above it and not
// off to its right (a control beside a group, such as a button next to a grid, follows the group).
bool readsBefore(QQuickItem* b, QQuickItem* a) {
    const QRectF ra = a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
    const QRectF rb = b->mapRectToScene(QRectF(0, 0, b->width(), b->height()));
    const bool sameLine = rb.top() < ra.bottom() && ra.top() < rb.bottom();
    return sameLine ? rb.right() <= ra.left() : rb.bottom() <= ra.top() && rb.left() < ra.right();
}

}  // namespace

class DesktopFocusTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;
    DrivenWindow m_desk;

    // The desktop's dark palette, or back to the light one it started with.
    void useDarkPalette(bool dark) {
        static const QPalette light = QGuiApplication::palette();
        QPalette palette = light;
        if (dark) {
            palette = QPalette(QColor(0x2d, 0x2d, 0x30), QColor(0x24, 0x24, 0x26));
            palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
            palette.setColor(QPalette::Highlight, QColor(0x35, 0x84, 0xe4));
        }
        QGuiApplication::setPalette(palette);
    }

    // The focused control's outline as the window draws it: along the middle of the ring's
    // straight edges, most pixels have the ring's colour. Edges the view clips or something
    // covers lose their share; a ring that is not drawn, or drawn in the control's own colours,
    // has none.
    QString ringFault(QQuickItem* control, const QImage& shot) {
        QQuickItem* ring = ringOf(control);
        if (!ring) return QStringLiteral("no focus outline on ") + describe(control);
        if (!ring->isVisible()) return QStringLiteral("focus outline hidden on ") + describe(control);
        const QColor want = ring->property("border").value<QObject*>()->property("color").value<QColor>();
        const qreal dpr = shot.devicePixelRatio();
        const QRectF r = ring->mapRectToScene(QRectF(0, 0, ring->width(), ring->height()));
        // A round ring's edges are sampled near their middles, where they run nearly straight.
        const qreal corner =
            std::min(ring->property("radius").toReal(), 0.4 * std::min(r.width(), r.height()));
        const QRectF px(r.topLeft() * dpr, r.size() * dpr);
        const int x0 = int(std::ceil(px.left() + corner * dpr)), x1 = int(px.right() - corner * dpr);
        const int y0 = int(std::ceil(px.top() + corner * dpr)), y1 = int(px.bottom() - corner * dpr);
        const int inset = int(std::round(1.0 * dpr));
        int total = 0, matching = 0;
        const auto sample = [&](int x, int y) {
            if (!shot.rect().contains(x, y)) return;
            ++total;
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - want.red()) + std::abs(c.green() - want.green()) +
                    std::abs(c.blue() - want.blue()) <=
                48)
                ++matching;
        };
        for (int x = x0; x <= x1; ++x) {
            sample(x, int(px.top()) + inset);
            sample(x, int(std::ceil(px.bottom())) - 1 - inset);
        }
        for (int y = y0; y <= y1; ++y) {
            sample(int(px.left()) + inset, y);
            sample(int(std::ceil(px.right())) - 1 - inset, y);
        }
        if (total > 0 && matching * 2 >= total) return {};
        return QStringLiteral("focus outline of %1 drawn on %2 of %3 pixels")
            .arg(describe(control))
            .arg(matching)
            .arg(total);
    }

    // Tab from the focused item until focus leaves `container` or comes back to where it
    // started; each stop the shared controls draw an outline for shows it (`everyStop`: every
    // stop at all). The names of all stops.
    QStringList walkTabStops(QQuickItem* container, QStringList& faults, const QString& shotName = {},
                             bool everyStop = false) {
        QStringList names;
        bool shot = false;
        QQuickItem* first = m_desk.window->activeFocusItem();
        for (int i = 0; i < 60; ++i) {
            QQuickItem* item = m_desk.window->activeFocusItem();
            if (!item || !isWithin(item, container) || (i > 0 && item == first)) break;
            QQuickItem* control = controlOf(item);
            names.append(describe(control));
            if (everyStop || showsRing(control)) {
                // Grabbing draws the window as it is now, focus change included.
                const QImage image = m_desk.window->grabWindow();
                if (const QString fault = ringFault(control, image); !fault.isEmpty()) faults.append(fault);
                if (!shotName.isEmpty() && !shot && i > 0)
                    shot = image.save(m_shots + u'/' + shotName + ".png");
            }
            QTest::keyClick(m_desk.window, Qt::Key_Tab);
        }
        return names;
    }

    // The operation's panel over the first of `samples` it takes, with focus inside it.
    void openPanel(const OperationType& type, const QStringList& samples) {
        QString input;
        for (const QString& candidate : samples)
            if (type.canRun(makeInputFiles({QUrl::fromLocalFile(candidate)}))) {
                input = candidate;
                break;
            }
        QVERIFY2(!input.isEmpty(), qPrintable(type.id()));
        m_desk.controller->cancelConfig();
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.item("configPanel")->isVisible(), kEventually);
        m_desk.controller->clear();
        QVERIFY(m_desk.ingest({input}));
        m_desk.controller->requestRun(type.id());
        QQuickItem* panel = m_desk.item("configPanel");
        QTRY_VERIFY2_WITH_TIMEOUT(
            m_desk.window->activeFocusItem() && isWithin(m_desk.window->activeFocusItem(), panel),
            qPrintable(type.id()), kEventually);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_shots = QCoreApplication::applicationDirPath() + QStringLiteral("/screenshots-desktop");
        QDir().mkpath(m_shots);
        QVERIFY(m_desk.open(QSize(760, 700)));
    }

    void cleanupTestCase() { m_desk.close(); }

    void cleanup() {
        QVERIFY2(g_warnings.isEmpty(), qPrintable(std::exchange(g_warnings, {}).join(u'\n')));
        useDarkPalette(false);
        m_desk.controller->cancelEditing();
        m_desk.controller->cancelConfig();
        m_desk.controller->clear();
        // The next test starts from a closed panel: until it has faded out its buttons are Tab stops.
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.item("configPanel")->isVisible(), kEventually);
    }

    // Every configurable operation's panel, from Cancel through the last control of its view.
    void everyPanelShowsFocusOnItsButtonsAndSliders_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void everyPanelShowsFocusOnItsButtonsAndSliders() {
        QFETCH(bool, dark);
        useDarkPalette(dark);
        const QString folder = m_dir.filePath("panels");
        const QString pdf =
            makeTextPdf(folder + QStringLiteral("/doc.pdf"), {QStringLiteral("One"), QStringLiteral("Two")});
        const QStringList samples = QStringList{pdf} + panelSampleFiles(folder);
        QStringList faults;
        int buttonsAndSliders = 0, panels = 0;
        for (const OperationType* type : OperationRegistry::shared().operations()) {
            if (!type->isConfigurable() || type->id().startsWith(QLatin1String("test."))) continue;
            openPanel(*type, samples);
            if (QTest::currentTestFailed()) return;
            QQuickItem* panel = m_desk.item("configPanel");
            // Return runs the operation wherever focus is in the panel: Run alone looks like the default.
            QList<QQuickItem*> buttons;
            collectButtons(panel, buttons);
            for (QQuickItem* button : buttons)
                // A segment's fill is its choice, not a default.
                if (button->property("highlighted").toBool() &&
                    button->objectName() != QLatin1String("runButton") &&
                    button->property("selected").isNull())
                    faults.append(type->id() + QStringLiteral(": default look on ") + describe(button));
            for (const QString& twice : valuesShownTwice(panel))
                faults.append(type->id() + QStringLiteral(": value shown twice: ") + twice);
            m_desk.item("cancelButton")->forceActiveFocus(Qt::TabFocusReason);
            QStringList stopFaults;
            const QStringList stops = walkTabStops(
                panel, stopFaults,
                panels == 0 ? QStringLiteral("40-focus-panel-%1-").arg(dark ? "dark" : "light") + type->id()
                            : QString());
            for (const QString& f : stopFaults) faults.append(type->id() + QStringLiteral(": ") + f);
            // Two spin boxes side by side: the second, after Tab from the first, for the eye; and
            // the split's segmented picker with focus on its second segment.
            for (const auto& [id, tabs, name] : {std::tuple{"video.contact-sheet", 3, "columns"},
                                                 std::tuple{"pdf.split", 3, "split-modes"}}) {
                if (type->id() != QLatin1String(id)) continue;
                m_desk.item("cancelButton")->forceActiveFocus(Qt::TabFocusReason);
                for (int i = 0; i < tabs; ++i) QTest::keyClick(m_desk.window, Qt::Key_Tab);
                m_desk.window->grabWindow().save(
                    m_shots + QStringLiteral("/40-focus-panel-%1-%2.png").arg(dark ? "dark" : "light", name));
            }
            // Run is held back (and out of the Tab order) while a view still needs a file chosen.
            const bool runReady = m_desk.item("runButton")->isEnabled();
            QVERIFY2(stops.size() >= 2 && stops.at(1).endsWith(QLatin1String(" Run")) == runReady,
                     qPrintable(type->id() + QStringLiteral(": ") + stops.join(QStringLiteral(", "))));
            for (QQuickItem* item : panel->findChildren<QQuickItem*>())
                if (isButtonOrSlider(item)) ++buttonsAndSliders;
            ++panels;
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY(panels >= 10);
        QVERIFY(buttonsAndSliders > 2 * panels);
    }

    // Contact Sheet opens on Frames, and Tab goes on to Columns: never out of the panel to the
    // list's Clear above it, where Space would empty the list.
    void contactSheetTabsFromFramesToColumns() {
        const OperationType* type = OperationRegistry::shared().byID(QStringLiteral("video.contact-sheet"));
        QVERIFY(type);
        openPanel(*type, panelSampleFiles(m_dir.filePath("sheet")));
        if (QTest::currentTestFailed()) return;
        QQuickItem* view = m_desk.item("configView")->property("item").value<QQuickItem*>();
        QVERIFY(view);
        const auto focused = [&] {
            QQuickItem* item = m_desk.window->activeFocusItem();
            return item && isWithin(item, view) ? describe(controlOf(item)).section(u' ', 1)
                                                : QStringLiteral("outside the view");
        };
        QCOMPARE(focused(), QStringLiteral("Frames"));
        QTest::keyClick(m_desk.window, Qt::Key_Tab);
        QCOMPARE(focused(), QStringLiteral("Columns"));
        QTest::keyClick(m_desk.window, Qt::Key_Backtab);
        QCOMPARE(focused(), QStringLiteral("Frames"));
    }

    // The first Return runs the operation wherever the panel put the focus, a picker included,
    // whatever the desktop's theme (tst_desktop_focus_gtk runs this under the GTK one).
    void firstReturnRunsThePanel_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("typed");  // chosen in the palette by typing this and Return
        QTest::newRow("text.encoding") << QStringLiteral("text.encoding") << QString();
        QTest::newRow("audio.text-to-speech") << QStringLiteral("audio.text-to-speech") << QString();
        QTest::newRow("text.encoding from the palette")
            << QStringLiteral("text.encoding") << QStringLiteral("Text Encoding Converter");
        QTest::newRow("audio.text-to-speech from the palette")
            << QStringLiteral("audio.text-to-speech") << QStringLiteral("Text to Speech");
    }
    void firstReturnRunsThePanel() {
        QFETCH(QString, operation);
        QFETCH(QString, typed);
        const OperationType* type = OperationRegistry::shared().byID(operation);
        QVERIFY(type);
        const QString text = m_dir.filePath(QStringLiteral("return/words.txt"));
        QDir().mkpath(QFileInfo(text).path());
        writeFile(text, "Hello there.\n");
        if (typed.isEmpty()) {
            openPanel(*type, {text});
            if (QTest::currentTestFailed()) return;
        } else {
            m_desk.controller->clear();
            QVERIFY(m_desk.ingest({text}));
            QTest::keyClick(m_desk.window, Qt::Key_K, Qt::ControlModifier);
            QQuickItem* search = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (search = m_desk.item(QStringLiteral("paletteSearch"))) && search->hasActiveFocus(),
                kEventually);
            for (const char ch : typed.toLatin1()) QTest::keyClick(m_desk.window, ch);
            // The Return that chooses is released on the panel that opens.
            QTest::keyClick(m_desk.window, Qt::Key_Return);
            QQuickItem* panel = m_desk.item(QStringLiteral("configPanel"));
            QTRY_VERIFY_WITH_TIMEOUT(
                m_desk.window->activeFocusItem() && isWithin(m_desk.window->activeFocusItem(), panel),
                kEventually);
            QCOMPARE(m_desk.controller->property("configuringTitle").toString(), type->title());
        }
        QQuickItem* field = m_desk.window->activeFocusItem();
        QVERIFY2(!field->property("down").toBool(),
                 qPrintable(describe(field) + QStringLiteral(" opened its list")));
        QSignalSpy ran(m_desk.controller.get(), &AppController::runningChanged);
        QTest::keyClick(m_desk.window, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!ran.isEmpty(), kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(!m_desk.controller->isRunning(), kEventually * 4);
    }

    // Every configuration view is walked by Tab from Cancel: Run, then each of the view's controls
    // once, top to bottom and left to right, without leaving the panel before the last of them.
    void everyViewTabsInReadingOrder() {
        const QString folder = m_dir.filePath("chains");
        const QString pdf =
            makeTextPdf(folder + QStringLiteral("/doc.pdf"), {QStringLiteral("One"), QStringLiteral("Two")});
        const QStringList samples = QStringList{pdf} + panelSampleFiles(folder);
        QStringList faults;
        int views = 0;
        for (const OperationType* type : OperationRegistry::shared().operations()) {
            if (!type->isConfigurable() || type->id().startsWith(QLatin1String("test."))) continue;
            openPanel(*type, samples);
            if (QTest::currentTestFailed()) return;
            QQuickItem* panel = m_desk.item("configPanel");
            auto* loader = m_desk.item("configView");
            QQuickItem* view = loader ? loader->property("item").value<QQuickItem*>() : nullptr;
            if (!view) continue;
            ++views;
            // From the field the panel opened on, Tab goes on through the rest of the view.
            QList<QQuickItem*> fromFirst;
            for (int i = 0; i < 80; ++i) {
                QQuickItem* item = m_desk.window->activeFocusItem();
                if (!item || !isWithin(item, view) || (i > 0 && item == fromFirst.first())) break;
                fromFirst.append(item);
                QTest::keyClick(m_desk.window, Qt::Key_Tab);
            }
            m_desk.item("cancelButton")->forceActiveFocus(Qt::TabFocusReason);
            QList<QQuickItem*> reached;
            for (int i = 0; i < 80; ++i) {
                QTest::keyClick(m_desk.window, Qt::Key_Tab);
                QQuickItem* item = m_desk.window->activeFocusItem();
                if (!item || !isWithin(item, panel) || item == m_desk.item("cancelButton")) break;
                reached.append(item);
            }
            // The controls as they stand now: a view may enable some once its input has been read.
            QList<QQuickItem*> expected;
            collectTabStops(view, expected);
            const auto stopOf = [&](QQuickItem* item) {
                QQuickItem* stop = item;
                while (stop && !expected.contains(stop) && stop != view) stop = stop->parentItem();
                return !stop || stop == view ? item : stop;
            };
            QStringList names;
            for (QQuickItem*& item : reached) names.append(describe(item = stopOf(item)));
            for (QQuickItem*& item : fromFirst) item = stopOf(item);
            const QString chain = type->id() + QStringLiteral(": ") + names.join(QStringLiteral(", "));
            if (m_desk.item("runButton")->isEnabled()) {
                if (reached.isEmpty() || reached.first()->objectName() != QLatin1String("runButton")) {
                    faults.append(chain + QStringLiteral(" (Run is not next after Cancel)"));
                    continue;
                }
                reached.removeFirst();
            }
            if (!fromFirst.isEmpty() && expected.contains(fromFirst.first()) &&
                fromFirst != reached.mid(reached.indexOf(fromFirst.first()))) {
                QStringList from;
                for (QQuickItem* stop : fromFirst) from.append(describe(stop));
                faults.append(chain + QStringLiteral(" (from the first field: ") +
                              from.join(QStringLiteral(", ")) + u')');
            }
            for (QQuickItem* control : expected)
                if (reached.count(control) != 1)
                    faults.append(chain + QStringLiteral(" (%1 reached %2 times)")
                                              .arg(describe(control))
                                              .arg(reached.count(control)));
            for (QQuickItem* stop : reached)
                if (!expected.contains(stop))
                    faults.append(chain + QStringLiteral(" (stray stop ") + describe(stop) + u')');
            for (qsizetype i = 1; i < reached.size(); ++i)
                if (readsBefore(reached.at(i), reached.at(i - 1)))
                    faults.append(chain + QStringLiteral(" (%1 after %2)")
                                              .arg(describe(reached.at(i)), describe(reached.at(i - 1))));
        }
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY(views >= 10);
    }

    // The workbench of a transforming tool and of a generator: Done, the pane buttons, the text
    // boxes (whose frames show their focus), Copy and Save File, Regenerate. Every stop shows it.
    void workbenchShowsFocusOnEveryButton_data() {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QStringList>("reached");
        QTest::addColumn<bool>("dark");
        QTest::newRow("dev.base64") << QStringLiteral("dev.base64")
                                    << QStringList{QStringLiteral("Done"),     QStringLiteral("Clear"),
                                                   QStringLiteral("Paste"),    QStringLiteral("Input"),
                                                   QStringLiteral("Output"),   QStringLiteral("Copy"),
                                                   QStringLiteral("Save File")}
                                    << false;
        QTest::newRow("dev.uuid") << QStringLiteral("dev.uuid")
                                  << QStringList{QStringLiteral("Done"), QStringLiteral("Regenerate"),
                                                 QStringLiteral("Copy"), QStringLiteral("Save File")}
                                  << true;
    }
    void workbenchShowsFocusOnEveryButton() {
        QFETCH(QString, tool);
        QFETCH(QStringList, reached);
        QFETCH(bool, dark);
        useDarkPalette(dark);
        m_desk.controller->requestRun(tool);
        QQuickItem* output = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((output = m_desk.item(QStringLiteral("workbenchOutput"))), kEventually);
        if (QQuickItem* input = m_desk.item(QStringLiteral("workbenchInput")); input && input->isVisible()) {
            QTRY_VERIFY_WITH_TIMEOUT(input->hasActiveFocus(), kEventually);
            for (const char ch : QByteArray("Hello")) QTest::keyClick(m_desk.window, ch);
        }
        QTRY_VERIFY_WITH_TIMEOUT(output->property("text").toString().trimmed().size() > 4, kEventually);
        QQuickItem* done = m_desk.item(QStringLiteral("doneButton"));
        QVERIFY(done);
        QQuickItem* sheet = done;
        while (sheet->parentItem() && sheet->parentItem() != m_desk.window->contentItem() &&
               !sheet->inherits("QQuickPopupItem"))
            sheet = sheet->parentItem();
        // No Return shortcut in the workbench: no button looks like the default.
        QList<QQuickItem*> buttons;
        collectButtons(sheet, buttons);
        for (QQuickItem* button : buttons)
            QVERIFY2(!button->property("highlighted").toBool(), qPrintable(describe(button)));
        done->forceActiveFocus(Qt::TabFocusReason);
        QStringList faults;
        const QStringList stops =
            walkTabStops(sheet, faults,
                         QStringLiteral("41-focus-workbench-%1-").arg(dark ? "dark" : "light") + tool, true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        for (const QString& name : reached)
            QVERIFY2(std::any_of(stops.begin(), stops.end(),
                                 [&](const QString& s) { return s.endsWith(u' ' + name); }),
                     qPrintable(name + QStringLiteral(" not reached: ") + stops.join(QStringLiteral(", "))));
    }

    // Translate's sheet with a translation shown: every Tab stop draws its outline, the text
    // boxes, which have no frame of their own, included.
    void translateShowsFocusOnEveryStop_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void translateShowsFocusOnEveryStop() {
        QFETCH(bool, dark);
        useDarkPalette(dark);
        m_desk.controller->requestRun(QStringLiteral("ai.translate"));
        QQuickItem* source = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (source = m_desk.item(QStringLiteral("sourceText"))) && source->hasActiveFocus(), kEventually);
        QObject* editor = m_desk.controller->editingEditor();
        QVERIFY(editor);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("loading").toBool(), kEventually);
        for (const char ch : QByteArray("Good morning.")) QTest::keyClick(m_desk.window, ch);
        QTest::keyClick(m_desk.window, Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("output").toString().isEmpty(), kEventually * 2);
        QQuickItem* sheet = source;
        while (sheet->parentItem() && !sheet->inherits("QQuickPopupItem")) sheet = sheet->parentItem();
        source->forceActiveFocus(Qt::TabFocusReason);
        QStringList faults;
        const QStringList stops = walkTabStops(
            sheet, faults, QStringLiteral("42-focus-translate-%1").arg(dark ? "dark" : "light"), true);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n') + QStringLiteral("\nstops: ") +
                                              stops.join(QStringLiteral(", "))));
        for (const QString& name :
             {QStringLiteral("Source"), QStringLiteral("Translation"), QStringLiteral("Translate to"),
              QStringLiteral("Copy"), QStringLiteral("Save"), QStringLiteral("Cancel")})
            QVERIFY2(std::any_of(stops.begin(), stops.end(),
                                 [&](const QString& s) { return s.endsWith(u' ' + name); }),
                     qPrintable(name + QStringLiteral(" not reached: ") + stops.join(QStringLiteral(", "))));
    }

    // The window's column follows the keyboard where it is too small to show everything (at twice
    // the scale): each control Tab reaches in it is wholly in view, and the page organizer's grid
    // comes with its toolbar, Save among it.
    void mainColumnFollowsFocus() {
        QQuickWindow* window = m_desk.window;
        const QRect available = window->screen()->availableGeometry();
        const QMargins frame = window->frameMargins();
        const QSize size(580, std::min(580, available.height() - frame.top() - frame.bottom()));
        window->resize(size);
        QTRY_COMPARE_WITH_TIMEOUT(window->size(), size, kEventually);
        window->setFramePosition(available.topLeft());
        QTRY_VERIFY_WITH_TIMEOUT(available.contains(window->frameGeometry()), kEventually);
        const QString folder = m_dir.filePath(QStringLiteral("column"));
        QStringList texts;
        for (int i = 1; i <= 9; ++i) texts.append(QStringLiteral("Page ") + QString::number(i));
        const QString pdf = makeTextPdf(folder + QStringLiteral("/long.pdf"), texts);
        const QString notes = folder + QStringLiteral("/notes.txt");
        writeFile(notes, "Some text.\n");
        // The last picture or PDF listed is the one shown.
        QVERIFY(m_desk.ingest({notes, makeRealFile(folder, QStringLiteral("pic.png")), pdf}));
        QQuickItem* column = m_desk.item(QStringLiteral("fileListView"));
        QQuickItem* grid = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((grid = m_desk.item(QStringLiteral("pageGrid"))) && grid->hasActiveFocus(),
                                 kEventually);
        QQuickItem* toolbar = m_desk.item(QStringLiteral("pageToolbar"));
        QVERIFY(toolbar);
        QQuickItem* save = findAllNamed(toolbar, QStringLiteral("saveButton")).value(0);
        QVERIFY(save);
        // The part of `item` the column shows, against the item's whole.
        const auto inView = [&](QQuickItem* item) {
            const QRectF r = item->mapRectToItem(column, QRectF(0, 0, item->width(), item->height()));
            return QRectF(0, 0, column->width(), column->height()).adjusted(-0.5, -0.5, 0.5, 0.5).contains(r);
        };
        QTRY_VERIFY2_WITH_TIMEOUT(inView(grid) && inView(save),
                                  "the grid and its Save are not in view together", kEventually);
        m_desk.shoot(m_shots + QStringLiteral("/43-column-organizer.png"));

        // From the top of the column down through it, and back up.
        m_desk.item(QStringLiteral("fileList"))->forceActiveFocus(Qt::TabFocusReason);
        QStringList faults, reached;
        for (const Qt::Key key : {Qt::Key_Tab, Qt::Key_Backtab}) {
            for (int i = 0; i < 30; ++i) {
                QTest::keyClick(window, key);
                QQuickItem* item = window->activeFocusItem();
                if (!item || !isWithin(item, column)) break;
                if (!QTest::qWaitFor([&] { return inView(item); }, kEventually))
                    faults.append(describe(item));
                reached.append(describe(item));
                if (item == save && key == Qt::Key_Tab)
                    m_desk.shoot(m_shots + QStringLiteral("/44-column-save.png"));
            }
        }
        QVERIFY2(faults.isEmpty(),
                 qPrintable(QStringLiteral("out of view: ") + faults.join(QStringLiteral(", "))));
        QVERIFY2(reached.size() >= 6, qPrintable(reached.join(QStringLiteral(", "))));
    }
};

int main(int argc, char** argv) { return runDesktopTest<DesktopFocusTest>(argc, argv); }

#include "tst_desktop_focus.moc"
