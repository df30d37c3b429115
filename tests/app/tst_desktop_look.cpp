// How the window looks to a person on a real X server with a window manager: the palette's
// matched letters readable on its selection in a dark palette, files handed over at start shown
// as arriving at once, and a new list of suggestions starting at its first chip. Screenshots land
// in the test's folder under screenshots-desktop/.

#include "QuickTestTools.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/CommandPalette.h"
#include "app/Registration.h"
#include "app/Window.h"
#include "app/WindowModels.h"
#include "framework/OperationRegistry.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPdfWriter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickTextDocument>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

QQuickItem* findVisible(QQuickItem* root, const std::function<bool(QQuickItem*)>& wanted) {
    for (QQuickItem* child : root->childItems()) {
        if (child->isVisible() && wanted(child)) return child;
        if (QQuickItem* found = findVisible(child, wanted)) return found;
    }
    return nullptr;
}

// `top` drawn over the opaque `below`.
QColor over(QColor top, QColor below) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + below.redF() * (1 - a)),
                            float(top.greenF() * a + below.greenF() * (1 - a)),
                            float(top.blueF() * a + below.blueF() * (1 - a)));
}

void writePdf(const QString& path) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.drawText(QPointF(200, 400), QStringLiteral("Page 1"));
}

}  // namespace

class DesktopLookTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_shots;
    DrivenWindow m_w;
    std::unique_ptr<BannerCenter>& m_banners = m_w.banners;
    std::unique_ptr<AppController>& m_controller = m_w.controller;
    QQuickWindow*& m_window = m_w.window;
    QPalette m_lightPalette;

    void shoot(const QString& name) { m_w.shoot(m_shots + u'/' + name + QStringLiteral(".png")); }

    QString file(const QString& name) {
        const QString path = m_dir.filePath(name);
        if (name.endsWith(QLatin1String(".pdf")))
            writePdf(path);
        else
            writeFile(path, "some words\n");
        return path;
    }

    void setDark(bool dark) {
        if (!dark) {
            QGuiApplication::setPalette(m_lightPalette);
            return;
        }
        QPalette palette(QColor(0x2d, 0x2d, 0x30), QColor(0x24, 0x24, 0x26));
        palette.setColor(QPalette::WindowText, QColor(0xee, 0xee, 0xee));
        palette.setColor(QPalette::Text, QColor(0xee, 0xee, 0xee));
        // A deep accent, as desktops choose for fills: too dark for text on a dark sheet.
        palette.setColor(QPalette::Highlight, QColor(0x1c, 0x5f, 0xb0));
        QGuiApplication::setPalette(palette);
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
        m_shots = desktopShotFolder();
        m_lightPalette = QGuiApplication::palette();
        QVERIFY(m_w.open(QSize(560, 520)));
    }

    void cleanupTestCase() { m_w.close(); }

    void init() { quickWarnings().clear(); }
    void cleanup() {
        m_controller->closePalette();
        m_controller->clear();
        setDark(false);
        QVERIFY2(quickWarnings().isEmpty(), qPrintable(quickWarnings().join(u'\n')));
    }

    // Files handed over as the window opens are shown as arriving from the first frame: the
    // empty drop zone never asks for files that are already on their way.
    void filesOnTheirWayAreShownAtOnce() {
        m_controller->ingest({QUrl::fromLocalFile(file(QStringLiteral("arriving.pdf")))});
        QVERIFY(m_controller->isIngesting());
        QQuickItem* title = m_w.item(QStringLiteral("dropZoneTitle"));
        QVERIFY(title);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Adding files…"));
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->hasFiles(), kEventually);
        QCOMPARE(title->property("text").toString(), QStringLiteral("Drop files to begin"));
    }

    // The edges of fields and check boxes stand out from what they stand on (3:1) in a light and
    // a dark palette: the theme's colour against each surface, and as drawn, an unchecked box and
    // an empty field against the panel around them.
    void controlEdgesStandOut_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void controlEdgesStandOut() {
        QFETCH(bool, dark);
        setDark(dark);
        QQmlComponent reader(m_w.engine.get());
        reader.setData("import QtQml\nimport Zintu.Ui\nQtObject { property QtObject theme: Theme }", QUrl());
        std::unique_ptr<QObject> holder(reader.create());
        QVERIFY2(holder, qPrintable(reader.errorString()));
        QObject* theme = holder->property("theme").value<QObject*>();
        QVERIFY(theme);
        const auto colour = [&](const char* name) { return theme->property(name).value<QColor>(); };
        const QColor border = colour("controlBorder");
        const QColor window = colour("windowColor");
        for (const QColor& surface :
             {window, over(colour("regularMaterial"), window), colour("sheetColor"), colour("bannerColor")})
            QVERIFY2(contrast(border, surface) >= 3.0, qPrintable(QStringLiteral("%1 on %2: %3")
                                                                      .arg(border.name(), surface.name())
                                                                      .arg(contrast(border, surface))));

        // A check box in the border panel, a field in the watermark panel.
        const QString picture = makeRealFile(m_dir.path(), QStringLiteral("edge.png"));
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest({QUrl::fromLocalFile(picture)});
        QVERIFY(done.wait(kEventually));
        m_window->resize(640, 780);
        const QList<std::pair<QString, std::function<QQuickItem*(QQuickItem*)>>> cases{
            {QStringLiteral("image.border"),
             [](QQuickItem* view) {
                 QQuickItem* box =
                     findVisible(view, [](QQuickItem* i) { return i->inherits("QQuickCheckBox"); });
                 return box ? box->property("indicator").value<QQuickItem*>() : nullptr;
             }},
            {QStringLiteral("image.watermark"),
             [](QQuickItem* view) {
                 QQuickItem* field =
                     findVisible(view, [](QQuickItem* i) { return i->inherits("QQuickTextField"); });
                 return field ? field->property("background").value<QQuickItem*>() : nullptr;
             }},
        };
        for (const auto& control : cases) {
            const QString& id = control.first;
            const auto& edgeOf = control.second;
            m_controller->cancelConfig();
            m_controller->requestRun(id);
            QQuickItem* loader = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT((loader = m_w.item(QStringLiteral("configView"))) &&
                                         loader->property("item").value<QQuickItem*>(),
                                     kEventually);
            QQuickItem* edge = edgeOf(loader->property("item").value<QQuickItem*>());
            QVERIFY2(edge, qPrintable(id));
            // Focus elsewhere: a focused field is drawn in the focus colour. The control in view.
            m_w.item(QStringLiteral("cancelButton"))->forceActiveFocus(Qt::MouseFocusReason);
            QQuickItem* list = m_w.item(QStringLiteral("fileListView"));
            // The shot holds the frame too: the content starts where the window's client area does.
            // Taken again until the control is wholly in it (the panel may still be settling).
            QImage shot;
            int y = 0, left = 0;
            qreal dpr = 1;
            const auto shotHoldsTheEdge = [&] {
                QMetaObject::invokeMethod(list, "reveal", Q_ARG(QVariant, QVariant::fromValue(edge)));
                shot = m_w.shoot(m_shots + QStringLiteral("/50-edges-%1-").arg(dark ? "dark" : "light") + id +
                                 QStringLiteral(".png"));
                dpr = shot.devicePixelRatio();
                const QPoint origin = m_window->geometry().topLeft() - m_window->frameGeometry().topLeft();
                const QRectF r = edge->mapRectToScene(QRectF(0, 0, edge->width(), edge->height()));
                y = int((r.center().y() + origin.y()) * dpr);
                left = int((r.left() + origin.x()) * dpr);
                return r.left() >= 8 && r.bottom() <= m_window->height() &&
                       shot.rect().contains(left - int(4 * dpr), y) && shot.rect().contains(left + 1, y);
            };
            QTRY_VERIFY2_WITH_TIMEOUT(shotHoldsTheEdge(), qPrintable(id), kEventually);
            const QColor outside = shot.pixelColor(left - int(4 * dpr), y);
            double best = 0;
            for (int x = left - 1; x <= left + 1; ++x)
                best = std::max(best, contrast(shot.pixelColor(x, y), outside));
            QVERIFY2(
                best >= 3.0,
                qPrintable(QStringLiteral("%1: edge against %2 at %3").arg(id, outside.name()).arg(best)));
        }
        m_controller->cancelConfig();
    }

    // Colour choices read as buttons: as tall as a button, with their name on them.
    void colorButtonsHaveSizeAndName() {
        const QString clip = makeRealFile(m_dir.path(), QStringLiteral("mark.mp4"));
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest({QUrl::fromLocalFile(clip)});
        QVERIFY(done.wait(kEventually));
        m_controller->requestRun(QStringLiteral("video.watermark"));
        QQuickItem* button = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((button = m_w.item(QStringLiteral("textColor"))) && button->isVisible(),
                                 kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(button->height() >= 20 && button->width() >= 60, kEventually);
        QCOMPARE(accessibleNameOf(button), QStringLiteral("Text Color"));
        QVERIFY(findVisible(button, [](QQuickItem* i) {
            return i->property("text").toString() == QLatin1String("Text Color");
        }));
        m_controller->cancelConfig();
    }

    // In a maximised window a banner stands over the content column's leading edge, and nothing
    // of the file list is drawn over it.
    void bannerClearsTheContentWhenMaximised() {
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest({QUrl::fromLocalFile(file(QStringLiteral("one.pdf"))),
                              QUrl::fromLocalFile(file(QStringLiteral("two.txt")))});
        QVERIFY(done.wait(kEventually));
        m_window->showMaximized();
        QTRY_VERIFY_WITH_TIMEOUT(m_window->windowStates() & Qt::WindowMaximized, kEventually);
        QTRY_VERIFY_WITH_TIMEOUT(m_window->width() > 1000, kEventually);
        m_banners->post(Banner(BannerStyle::warning, QStringLiteral("One file could not be read.")));
        QQuickItem* message = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (message = findAllNamed(m_window->contentItem(), QStringLiteral("bannerMessage")).value(0)) &&
                message->isVisible(),
            kEventually);
        QQuickItem* row = message;
        while (row->parentItem() && !row->parentItem()->inherits("QQuickListView") &&
               row->parentItem()->objectName() != QLatin1String("banners"))
            row = row->parentItem();
        QQuickItem* count = m_w.item(QStringLiteral("fileCount"));
        QVERIFY(count);
        const auto sceneRect = [](QQuickItem* i) {
            return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            !sceneRect(row).intersects(sceneRect(count)) && sceneRect(count).top() >= sceneRect(row).bottom(),
            kEventually);
        // The banner starts where the content column does, not out at the window's edge.
        QVERIFY2(std::abs(sceneRect(row).left() - sceneRect(count).left()) < 24,
                 qPrintable(QStringLiteral("banner at %1, content at %2")
                                .arg(sceneRect(row).left())
                                .arg(sceneRect(count).left())));
        shoot(QStringLiteral("51-banner-maximised"));
        for (const Banner& banner : m_banners->banners()) m_banners->dismiss(banner.id);
        m_window->showNormal();
        QTRY_VERIFY_WITH_TIMEOUT(!(m_window->windowStates() & Qt::WindowMaximized), kEventually);
    }

    // Three banners of several lines on a 1280x720 window cover neither the list's heading nor the
    // first row's name, and a long one shows its whole reason; a name of right-to-left letters at
    // the start of one leaves the sentence reading left to right.
    void bannersCoverNothingAndShowTheirWholeReason() {
        m_window->resize(1280, 720);
        QTRY_COMPARE_WITH_TIMEOUT(m_window->height(), 720, kEventually);
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest({QUrl::fromLocalFile(file(QStringLiteral("first.pdf"))),
                              QUrl::fromLocalFile(file(QStringLiteral("second.txt")))});
        QVERIFY(done.wait(kEventually));
        const QString reason = QStringLiteral(
            "it holds more pages than can be drawn at once, so the pages after the "
            "first hundred were left out; split it first and run each part on its own, "
            "then merge the results again.");
        const QString arabic = QStringLiteral("\u062A\u0642\u0631\u064A\u0631.pdf");
        m_banners->post(Banner(BannerStyle::warning, QStringLiteral("report.pdf: ") + reason));
        m_banners->post(Banner(BannerStyle::error, arabic +
                                                       QStringLiteral(" ran out of memory under the memory "
                                                                      "limit: ") +
                                                       reason));
        m_banners->post(Banner(BannerStyle::warning, QStringLiteral("notes.txt: ") + reason + u' ' + reason));
        QList<QQuickItem*> messages;
        QTRY_VERIFY_WITH_TIMEOUT(
            (messages = findAllNamed(m_window->contentItem(), QStringLiteral("bannerMessage"))).size() == 3,
            kEventually);
        const auto sceneRect = [](QQuickItem* i) {
            return i->mapRectToScene(QRectF(0, 0, i->width(), i->height()));
        };
        QQuickItem* list = m_w.item(QStringLiteral("fileListView"));
        QQuickItem* firstRow = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            list && (firstRow = findAllNamed(m_window->contentItem(), QStringLiteral("fileRow")).value(0)),
            kEventually);
        QQuickItem* column = m_w.item(QStringLiteral("banners"));
        QVERIFY(column);
        // Once the banners have settled, what they take ends above the list, whose heading and
        // rows are below them or scrolled out of its view: none lies under a banner.
        QTRY_VERIFY2_WITH_TIMEOUT(sceneRect(column).bottom() <= sceneRect(list).top(),
                                  qPrintable(QStringLiteral("banners end at %1, the list starts at %2")
                                                 .arg(sceneRect(column).bottom())
                                                 .arg(sceneRect(list).top())),
                                  kEventually);
        QVERIFY(!sceneRect(column).intersects(sceneRect(firstRow)));
        for (QQuickItem* message : messages) {
            QVERIFY2(!message->property("truncated").toBool(),
                     qPrintable(message->property("text").toString()));
            QVERIFY(message->property("lineCount").toInt() >= 2);
        }
        shoot(QStringLiteral("52-banners-three-long"));
        for (const Banner& banner : m_banners->banners()) m_banners->dismiss(banner.id);
        m_window->resize(560, 520);
    }

    // A new list of suggestions starts at its first chip, wherever the last one was scrolled to.
    void newSuggestionsStartAtTheFirstChip() {
        m_window->resize(640, 780);
        const QString a = file(QStringLiteral("a.pdf")), b = file(QStringLiteral("b.pdf"));
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest({QUrl::fromLocalFile(a)});
        QVERIFY(done.wait(kEventually));
        QQuickItem* row = m_w.item(QStringLiteral("suggestions"));
        QVERIFY(row);
        QTRY_VERIFY_WITH_TIMEOUT(row->property("contentWidth").toDouble() > row->width() * 2, kEventually);
        const double end = row->property("contentWidth").toDouble() - row->width();
        row->setProperty("contentX", end);
        QTRY_COMPARE_WITH_TIMEOUT(row->property("contentX").toDouble(), end, kEventually);
        // A second PDF changes what fits (two can be merged): a new list.
        const QStringList before = [&] {
            QStringList ids;
            for (const OperationType* op : m_controller->suggestions()->operations()) ids.append(op->id());
            return ids;
        }();
        m_controller->ingest({QUrl::fromLocalFile(b)});
        QVERIFY(done.wait(kEventually));
        QStringList after;
        for (const OperationType* op : m_controller->suggestions()->operations()) after.append(op->id());
        QVERIFY(after != before);
        QTRY_COMPARE_WITH_TIMEOUT(row->property("contentX").toDouble(), 0.0, kEventually);
        shoot(QStringLiteral("look-chips-new-list"));
    }

    // An operation without settings that waits for Run (asked for by a link) says in its panel
    // what Run will do, instead of an empty body.
    void panelWithoutSettingsSaysWhatRunDoes() {
        m_window->resize(640, 780);
        const QString a = file(QStringLiteral("one.pdf")), b = file(QStringLiteral("two.pdf"));
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->handleRunRequest(QStringLiteral("pdf.merge"),
                                       {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
        QVERIFY(done.wait(kEventually));
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->isConfiguring(), kEventually);
        QQuickItem* note = m_w.item(QStringLiteral("noSettingsNote"));
        QVERIFY(note);
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible() && note->height() > 0, kEventually);
        QCOMPARE(note->property("text").toString(),
                 QStringLiteral("Merge PDFs has no settings. Run starts it on 2 listed files."));
        shoot(QStringLiteral("look-merge-panel"));
        m_controller->cancelConfig();
        // For the eye: the watermark's slider rows beside the other panels'.
        m_controller->clear();
        m_controller->ingest({QUrl::fromLocalFile(a)});
        QVERIFY(done.wait(kEventually));
        m_controller->requestRun(QStringLiteral("pdf.watermark"));
        QTRY_VERIFY_WITH_TIMEOUT(
            m_w.item(QStringLiteral("configView"))->property("item").value<QQuickItem*>(), kEventually);
        shoot(QStringLiteral("look-watermark-panel"));
        m_controller->cancelConfig();
    }

    // Every configuration view sets its words in the panel's sizes, none larger than the panel's
    // title: a size taken as the desktop's points would stand a third larger than the rest.
    void panelWordsAreNoLargerThanItsTitle() {
        const QString folder = m_dir.filePath(QStringLiteral("sizes"));
        QVERIFY(QDir().mkpath(folder));
        const QString pdf = folder + QStringLiteral("/doc.pdf");
        writePdf(pdf);
        const QStringList samples = QStringList{pdf} + panelSampleFiles(folder);
        QStringList faults;
        int panels = 0;
        for (const OperationType* type : OperationRegistry::shared().operations()) {
            if (!type->isConfigurable() || type->id().startsWith(QLatin1String("test."))) continue;
            QString input;
            for (const QString& candidate : samples)
                if (type->canRun(makeInputFiles({QUrl::fromLocalFile(candidate)}))) {
                    input = candidate;
                    break;
                }
            QVERIFY2(!input.isEmpty(), qPrintable(type->id()));
            m_controller->cancelConfig();
            m_controller->clear();
            QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
            m_controller->ingest({QUrl::fromLocalFile(input)});
            QVERIFY(done.wait(kEventually));
            m_controller->requestRun(type->id());
            QQuickItem* view = nullptr;
            QTRY_VERIFY2_WITH_TIMEOUT(
                (view = m_w.item(QStringLiteral("configView"))->property("item").value<QQuickItem*>()),
                qPrintable(type->id()), kEventually);
            const QFont title = m_w.item(QStringLiteral("configTitle"))->property("font").value<QFont>();
            const int most = QFontInfo(title).pixelSize();
            const std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
                if (!item->isVisible()) return;
                // Words, not symbols, which are drawn at the size of the symbol they are.
                const QVariant font = item->property("font");
                const QString text = item->property("text").toString();
                const bool words = font.isValid() && !text.isEmpty() && !item->property("glyph").isValid();
                if (words && QFontInfo(font.value<QFont>()).pixelSize() > most)
                    faults.append(QStringLiteral("%1: \u201C%2\u201D at %3 px")
                                      .arg(type->id(), text)
                                      .arg(QFontInfo(font.value<QFont>()).pixelSize()));
                for (QQuickItem* child : item->childItems()) walk(child);
            };
            walk(view);
            if (type->id() == QLatin1String("office.docx-text"))
                shoot(QStringLiteral("look-docx-text-panel"));
            ++panels;
        }
        m_controller->cancelConfig();
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(u'\n')));
        QVERIFY(panels >= 10);
    }

    // The password's rule shows beside the field as the panel opens, before anything is typed
    // or run, and is gone once the password follows it.
    void archivePasswordRuleShowsBeforeRun() {
        QSignalSpy done(m_controller.get(), &AppController::intakeFinished);
        m_controller->ingest({QUrl::fromLocalFile(file(QStringLiteral("notes.txt")))});
        QVERIFY(done.wait(kEventually));
        m_controller->requestRun(QStringLiteral("archive.encrypt"));
        QQuickItem* view = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT(
            (view = m_w.item(QStringLiteral("configView"))->property("item").value<QQuickItem*>()) != nullptr,
            kEventually);
        QQuickItem* rule = view->findChild<QQuickItem*>(QStringLiteral("passwordProblem"));
        QVERIFY(rule);
        QTRY_VERIFY_WITH_TIMEOUT(rule->isVisible(), kEventually);
        QCOMPARE(rule->property("text").toString(),
                 QStringLiteral("Choose a password of at least 4 characters."));
        m_controller->configuringConfig()->setProperty("password", QStringLiteral("long enough"));
        QTRY_VERIFY_WITH_TIMEOUT(!rule->isVisible(), kEventually);
        m_controller->cancelConfig();
    }

    // The editor sheet is opaque: nothing of the window shows through the workbench.
    void workbenchIsOpaque_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void workbenchIsOpaque() {
        QFETCH(bool, dark);
        setDark(dark);
        m_controller->requestRun(QStringLiteral("dev.json"));
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->isEditing(), kEventually);
        QObject* popup = m_window->contentItem()->findChild<QObject*>(QStringLiteral("editorPopup"));
        if (!popup) popup = m_window->findChild<QObject*>(QStringLiteral("editorPopup"));
        QVERIFY(popup);
        QTRY_VERIFY_WITH_TIMEOUT(popup->property("opened").toBool(), kEventually);
        auto* background = popup->property("background").value<QQuickItem*>();
        QVERIFY(background);
        QCOMPARE(background->property("color").value<QColor>().alpha(), 255);
        shoot(dark ? QStringLiteral("look-workbench-dark") : QStringLiteral("look-workbench-light"));
        m_controller->cancelEditing();
        QTRY_VERIFY_WITH_TIMEOUT(!popup->property("visible").toBool(), kEventually);
    }

    // In the workbench's boxes a line without letters ("10:30 - 11:45") goes the way of the line
    // above it, Arabic or English; the Output box, reached by Tab, shows its focus ring.
    void workbenchLinesFollowTheirNeighbours() {
        m_controller->requestRun(QStringLiteral("dev.html-escape"));
        QTRY_VERIFY_WITH_TIMEOUT(m_controller->isEditing(), kEventually);
        QQuickItem* output = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((output = m_w.item(QStringLiteral("workbenchOutput"))), kEventually);
        m_w.item(QStringLiteral("workbenchInput"))
            ->setProperty("text",
                          QStringLiteral("\u0645\u0648\u0639\u062F \u0627\u0644\u0641\u0631\u064A\u0642\n"
                                         "10:30 - 11:45\nTeam meeting\n12:00"));
        QTRY_VERIFY2_WITH_TIMEOUT(output->property("text").toString().contains(u"12:00"),
                                  qPrintable(output->property("text").toString()), kEventually);
        for (const char* name : {"workbenchInput", "workbenchOutput"}) {
            QQuickItem* area = m_w.item(QString::fromLatin1(name));
            QVERIFY(area);
            auto* document = area->property("textDocument").value<QQuickTextDocument*>();
            QVERIFY(document);
            QString directions;
            for (QTextBlock block = document->textDocument()->begin(); block.isValid(); block = block.next())
                directions += block.blockFormat().layoutDirection() == Qt::RightToLeft ? u'r' : u'l';
            QCOMPARE(directions, QStringLiteral("rrll"));
        }
        output->forceActiveFocus(Qt::TabFocusReason);
        QQuickItem* ring = nullptr;
        for (QQuickItem* candidate : findAllNamed(m_window->contentItem(), QStringLiteral("focusRing")))
            if (candidate->property("control").value<QQuickItem*>() == output) ring = candidate;
        QVERIFY(ring);
        QTRY_VERIFY_WITH_TIMEOUT(ring->isVisible(), kEventually);
        shoot(QStringLiteral("53-workbench-directions"));
        m_controller->cancelEditing();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isEditing(), kEventually);
    }

    // Translate's note says why English text asked for in English came back as it was.
    void translateSaysTheTextIsInTheTargetAlready() {
        m_controller->requestRun(QStringLiteral("ai.translate"));
        QQuickItem* source = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((source = m_w.item(QStringLiteral("sourceText"))), kEventually);
        QObject* editor = m_controller->editingEditor();
        QVERIFY(editor);
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("loading").toBool(), kEventually);
        source->setProperty("text",
                            QStringLiteral("The meeting moved to Thursday afternoon, and everyone should "
                                           "bring the report they prepared last week."));
        editor->setProperty("target", QStringLiteral("en"));
        QVERIFY(QMetaObject::invokeMethod(editor, "translate"));
        QTRY_VERIFY_WITH_TIMEOUT(!editor->property("output").toString().isEmpty(), kEventually * 2);
        QQuickItem* note = m_w.item(QStringLiteral("staleNote"));
        QVERIFY(note);
        QTRY_VERIFY_WITH_TIMEOUT(note->isVisible(), kEventually);
        QCOMPARE(note->property("text").toString(),
                 QStringLiteral("\u00B7 Already in English \u2014 nothing to translate"));
        shoot(QStringLiteral("54-translate-same-language"));
        m_controller->cancelEditing();
        QTRY_VERIFY_WITH_TIMEOUT(!m_controller->isEditing(), kEventually);
    }

    // The letters the query matched, drawn in the accent, stand out from the palette's sheet and
    // from its selected row (4.5:1), light and dark.
    void paletteMatchesAreReadable_data() {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void paletteMatchesAreReadable() {
        QFETCH(bool, dark);
        setDark(dark);
        m_controller->openPalette();
        QQuickItem* sheet = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((sheet = m_w.item(QStringLiteral("paletteSheet"))) && sheet->isVisible(),
                                 kEventually);
        m_controller->palette()->setQuery(QStringLiteral("pdf"));
        QQuickItem* selected = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((selected = findVisible(sheet,
                                                         [](QQuickItem* item) {
                                                             return item->property("isSelected").toBool() &&
                                                                    item->property("canHandle").isValid();
                                                         })) != nullptr,
                                 kEventually);
        const QColor sheetColor = sheet->property("color").value<QColor>();
        // Wait out the selection's colour change.
        QTRY_VERIFY_WITH_TIMEOUT(selected->property("color").value<QColor>().alphaF() > 0, kEventually);
        const QColor rowColor = over(selected->property("color").value<QColor>(), sheetColor);
        const QString html = selected->property("highlightedTitle").toString();
        static const QRegularExpression font(QStringLiteral("<font color=\"([^\"]+)\">"));
        const QRegularExpressionMatch match = font.match(html);
        QVERIFY2(match.hasMatch(), qPrintable(html));
        const QColor letters(match.captured(1));
        QVERIFY(letters.isValid());
        for (const QColor& fill : {sheetColor, rowColor}) {
            const double ratio = contrast(letters, fill);
            QVERIFY2(
                ratio >= 4.5,
                qPrintable(
                    QStringLiteral("%1 on %2: %3:1").arg(letters.name(), fill.name()).arg(ratio, 0, 'f', 2)));
        }
        shoot(dark ? QStringLiteral("look-palette-dark") : QStringLiteral("look-palette-light"));
    }
};

int main(int argc, char** argv) { return runDesktopTest<DesktopLookTest>(argc, argv); }

#include "tst_desktop_look.moc"
