/*
 * Checks the app's UI helpers and QML controls: drag and canvas geometry, pointer gestures,
 * progress shown from another thread, banners, paragraph direction and number text. Qt Test runs
 * each private slot as a test of its own, and a slot with a matching `_data` slot runs once per
 * row. Tests build their own objects and share no fields, so none depends on another having run
 * first. Results that arrive through the event loop are awaited with the QTRY macros for up to
 * kEventually; the others are compared at once.
 */
#include "TestTools.h"
#include "ui/Banners.h"
#include "ui/MarkLayer.h"
#include "ui/ParagraphDirections.h"
#include "ui/ProgressMirror.h"
#include "ui/ValueText.h"

#include <QDirIterator>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <atomic>

using namespace zintu;
using zintu::testing::kEventually;

class UiTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void normalizedDragRectCases_data() {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<QRectF>("rect");
        // The corner is divided by the size: 10/100 and 20/200 give 0.1 and 0.1. The extent
        // follows as 50/100 and 100/200, so 0.5 each way.
        QTest::newRow("down right") << QPointF(10, 20) << QPointF(60, 120) << QSizeF(100, 200)
                                    << QRectF(0.1, 0.1, 0.5, 0.5);
        QTest::newRow("up left, the same")
            << QPointF(60, 120) << QPointF(10, 20) << QSizeF(100, 200) << QRectF(0.1, 0.1, 0.5, 0.5);
        // x runs from 50 to 150 over 100, giving 0.5 and a width of 1.0; y runs from -100 to 100
        // over 200, giving -0.5 and a height of 1.0. Nothing is cut to the 0 to 1 range.
        QTest::newRow("past the edge, unclamped")
            << QPointF(50, 100) << QPointF(150, -100) << QSizeF(100, 200) << QRectF(0.5, -0.5, 1.0, 1.0);
        // Sides of 1 and 0.5 leave the coordinates as they came. Dividing by the height of 0.5
        // would turn y into 0.6 and the height into 1.2.
        QTest::newRow("size 1, undivided")
            << QPointF(0.2, 0.3) << QPointF(0.6, 0.9) << QSizeF(1, 0.5) << QRectF(0.2, 0.3, 0.4, 0.6);
    }
    void normalizedDragRectCases() {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QSizeF, size);
        QFETCH(QRectF, rect);
        const QRectF got = normalizedDragRect(start, end, size);
        // Differences such as 0.6 - 0.2 are not exact in binary, so each part gets an absolute
        // tolerance, which also holds near zero.
        QVERIFY2(
            std::abs(got.x() - rect.x()) < 1e-9 && std::abs(got.y() - rect.y()) < 1e-9 &&
                std::abs(got.width() - rect.width()) < 1e-9 && std::abs(got.height() - rect.height()) < 1e-9,
            qPrintable(
                QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // A canvas keeps its proportions 12 points inside its area, limited by the tighter side.
    void fitCanvasCases() {
        // 24 points of margin leave 400 by 1000. At proportion 2.0 the full width needs a height
        // of 200, which fits.
        QCOMPARE(MarkLayer::fitCanvas(QSizeF(424, 1024), 2.0), QSizeF(400, 200));  // wide in tall: by width
        // Here 1000 by 400 is left. The full width would need a height of 2000, so the height
        // decides: 400 * 0.5 = 200 wide.
        QCOMPARE(MarkLayer::fitCanvas(QSizeF(1024, 424), 0.5), QSizeF(200, 400));  // tall in wide: by height
        // An area without width, a proportion of zero and an area narrower than its margins (20 -
        // 24 = -4) all give 1 by 1, so callers can divide by the result.
        QCOMPARE(MarkLayer::fitCanvas(QSizeF(0, 500), 1.0), QSizeF(1, 1));
        QCOMPARE(MarkLayer::fitCanvas(QSizeF(500, 500), 0.0), QSizeF(1, 1));
        QCOMPARE(MarkLayer::fitCanvas(QSizeF(20, 500), 1.0), QSizeF(1, 1));
    }

    // Rectangles start once the pointer has moved 2 points; ink starts at the press, and a click
    // is no stroke.
    void markLayerGestures() {
        MarkLayer layer;
        layer.setSize(QSizeF(200, 100));
        // A spy records only what is emitted after its construction, so all three come before the
        // first press.
        QSignalSpy dragged(&layer, &MarkLayer::rectDragged);
        QSignalSpy finished(&layer, &MarkLayer::rectFinished);
        QSignalSpy strokes(&layer, &MarkLayer::strokeFinished);

        layer.pointerPressed({20, 20});
        // One point each way is a distance of about 1.41, below the 2 that start a rectangle, so
        // the release has nothing to finish either.
        layer.pointerMoved({21, 21});
        QCOMPARE(dragged.count(), 0);
        QVERIFY(!layer.marking());
        layer.pointerReleased({21, 21});
        QCOMPARE(finished.count(), 0);

        layer.pointerPressed({20, 20});
        // Exactly 2 points is already enough.
        layer.pointerMoved({22, 20});
        QCOMPARE(dragged.count(), 1);
        QVERIFY(layer.marking());
        // The release point counts even without a move to it: from (20, 20) to (120, 70) on a 200
        // by 100 layer is 100/200 wide and 50/100 high.
        layer.pointerReleased({120, 70});
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.first().first().toRectF(), QRectF(0.1, 0.2, 0.5, 0.5));
        QVERIFY(!layer.marking());

        layer.setTool(MarkLayer::Tool::Ink);
        layer.pointerPressed({20, 50});
        layer.pointerReleased({20, 50});
        QCOMPARE(strokes.count(), 0);
        layer.pointerPressed({20, 50});
        layer.pointerMoved({40, 50});
        layer.pointerReleased({60, 50});
        QCOMPARE(strokes.count(), 1);
        // The press and the one movement; the release adds nothing.
        const QVariantList points = strokes.first().first().toList();
        // Points are normalized like rectangles: 20/200 = 0.1 and 40/200 = 0.2. The release at 60
        // would have shown up as 0.3.
        QCOMPARE(points.size(), 2);
        QCOMPARE(points.first().toPointF(), QPointF(0.1, 0.5));
        QCOMPARE(points.last().toPointF(), QPointF(0.2, 0.5));
    }

    void progressMirrorCoalesces() {
        auto progress = std::make_shared<Progress>(1000);
        progress->setCompletedUnitCount(500);
        ProgressMirror mirror(progress);
        QCOMPARE(mirror.fraction(), 0.0);  // nothing published before the GUI thread runs
        QTRY_COMPARE_WITH_TIMEOUT(mirror.fraction(), 0.5, kEventually);

        // Five hundred changes while the GUI thread is busy elsewhere: one publication.
        const int before = mirror.publicationCount();
        // The loop ends at 1000 of 1000, so the one publication expected below has to carry the
        // latest value, not the first one that asked for it.
        QThread* worker = QThread::create([&] {
            for (int i = 501; i <= 1000; ++i) progress->setCompletedUnitCount(i);
        });
        worker->start();
        // This blocks the GUI thread without running its event loop, so no flush can run between
        // the worker's changes. Waiting with an event loop here would let several publications
        // through and break the count.
        worker->wait();
        delete worker;
        QTRY_COMPARE_WITH_TIMEOUT(mirror.fraction(), 1.0, kEventually);
        QCOMPARE(mirror.publicationCount() - before, 1);
        QTRY_VERIFY_WITH_TIMEOUT(mirror.isFinished(), kEventually);

        // A change arriving after a flush has read its value is published by another flush.
        progress->setCompletedUnitCount(250);
        // The fraction may also fall, here to 250/1000 after it had reached 1.0.
        QTRY_COMPARE_WITH_TIMEOUT(mirror.fraction(), 0.25, kEventually);
        progress->cancel();
        QTRY_VERIFY_WITH_TIMEOUT(mirror.isCancelled(), kEventually);
    }

    // Mirrors are created and deleted on the GUI thread while a worker keeps changing the same
    // Progress. There is nothing to compare: the test passes if no notification reaches a deleted
    // mirror and crashes, and if nothing deadlocks.
    void progressMirrorGoesAwayQuietly() {
        auto progress = std::make_shared<Progress>(100000);
        std::atomic<bool> stop{false};
        QThread* worker = QThread::create([&] {
            // The count wraps before reaching the total of 100000, so changes keep coming until
            // `stop` is set. The flag is atomic because both threads use it.
            for (int i = 0; !stop; i = (i + 1) % 100000) progress->setCompletedUnitCount(i);
        });
        worker->start();
        for (int i = 0; i < 50; ++i) {
            auto* mirror = new ProgressMirror(progress);
            QCoreApplication::processEvents();
            delete mirror;
        }
        // Runs what is still queued after the last mirror has been deleted, while the worker is
        // still busy.
        QCoreApplication::processEvents();
        // Must come before wait(), which would otherwise never return; the thread object may be
        // deleted only once its thread has ended.
        stop = true;
        worker->wait();
        delete worker;
    }

    void banners() {
        // Stands in for a running timer: the test keeps the action and calls it when it chooses,
        // so no real time passes.
        struct Pending {
            std::chrono::milliseconds delay;
            QPointer<QObject> context;
            std::function<void()> action;
        };
        // Declared before the center because the scheduler captures it by reference; it is
        // therefore also destroyed after the center.
        QList<Pending> timers;
        BannerCenter center(
            [&](std::chrono::milliseconds delay, QObject* context, std::function<void()> action) {
                timers.append({delay, context, std::move(action)});
            });
        QSignalSpy announced(&center, &BannerCenter::announcementRequested);

        const Banner info(BannerStyle::info, "Created a.pdf");
        const Banner warning(BannerStyle::warning, "Some failed");
        // The twins have equal style and text and differ only by id, which shows whether removal
        // goes by id or by content.
        const Banner twin1(BannerStyle::success, "Same");
        const Banner twin2(BannerStyle::success, "Same");
        center.post(info);
        center.post(warning);
        center.post(twin1);
        // Only the info banner and the first twin have asked for a timer, so timers[0] is info,
        // timers[1] is twin1 and, after the next post, timers[2] is twin2.
        QCOMPARE(timers.size(), 2);  // the warning waits to be closed
        QCOMPARE(timers[0].delay, std::chrono::milliseconds(6000));
        center.post(twin2);
        // The fourth pushes out the oldest; the newest three keep their order.
        QCOMPARE(center.banners().size(), 3);
        QCOMPARE(center.banners()[0].id, warning.id);
        QCOMPARE(center.banners()[2].id, twin2.id);

        timers[0].action();  // the pushed-out banner's timer removes nothing else
        QCOMPARE(center.banners().size(), 3);
        center.dismiss(twin1.id);  // closed by hand before its timer
        // The timer of a banner already closed must do nothing. Were it matched by text, it would
        // take twin2 away and leave one banner instead of two.
        timers[1].action();
        QCOMPARE(center.banners().size(), 2);
        timers[2].action();
        QCOMPARE(center.banners().size(), 1);
        QCOMPARE(center.banners()[0].id, warning.id);

        // One announcement for each post, including the banner that was pushed out; closing adds
        // none. The second argument is true for the warning and false for the info banner.
        QCOMPARE(announced.size(), 4);
        QCOMPARE(announced[0], (QVariantList{QStringLiteral("Created a.pdf"), false}));
        QCOMPARE(announced[1], (QVariantList{QStringLiteral("Some failed"), true}));
    }

    // Messages quote names from files and archives: their control characters and marks of text
    // direction are shown, not obeyed, so that an override in a name turns neither the name nor the
    // rest of the sentence around.
    void bannersShowControlCharacters() {
        // This scheduler drops every action, so the banners stay for inspection.
        BannerCenter center([](std::chrono::milliseconds, QObject*, std::function<void()>) {});
        QSignalSpy announced(&center, &BannerCenter::announcementRequested);
        center.post(Banner(BannerStyle::error, QStringLiteral("Unsafe path: \x1b]0;PWNED\x07x\u0085.txt")));
        QCOMPARE(center.banners()[0].message, QStringLiteral("Unsafe path: \\x1b]0;PWNED\\x07x\\u0085.txt"));
        // The announcement has to carry the same escaped text as the banner, not the raw message.
        QCOMPARE(announced[0][0].toString(), center.banners()[0].message);
        center.post(Banner(BannerStyle::success, QStringLiteral("Created holiday_\u202Egnp.sh (copy).")));
        QCOMPARE(center.banners()[1].message, QStringLiteral("Created holiday_\\u202egnp.sh (copy)."));
    }

    // Each paragraph of an editor takes its own direction from its letters; one without letters
    // (a time, a number, an empty line) goes the way of the paragraph with letters before it, or
    // after it when none comes before, and follows it when that one changes.
    void paragraphsWithoutLettersFollowTheirNeighbours_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("directions");  // one letter a paragraph: l, r or a (auto)
        const QString arabic = QStringLiteral("\u0645\u0648\u0639\u062F");
        QTest::newRow("after Arabic") << "Hello\n" + arabic + "\n10:30 - 11:45\nBye"
                                      << "lrrl";
        QTest::newRow("after English") << arabic + "\nHello\n10:30 - 11:45\n" + arabic << "rllr";
        // The time and the empty line have no letters before them, so both take the direction of
        // the Arabic paragraph after them; Hello keeps its own.
        QTest::newRow("none before: the one after") << "10:30\n\n" + arabic + "\nHello"
                                                    << "rrrl";
        QTest::newRow("no letters at all") << QStringLiteral("10:30\n42") << "aa";
        // The letters abc stand between an isolate's opening and closing marks and do not count.
        // The first letter outside is Arabic, so the paragraph is r, and the 1 after it follows.
        QTest::newRow("an isolate is passed over") << QStringLiteral("\u2067abc\u2069 ") + arabic + "\n1"
                                                   << "rr";
    }
    void paragraphsWithoutLettersFollowTheirNeighbours() {
        QFETCH(QString, text);
        QFETCH(QString, directions);
        QTextDocument document(text);
        ParagraphDirections::follow(&document, 0, document.characterCount());
        // Reads the direction stored in each block's format, not the one the layout works out; a
        // block where none was set reports auto and gives an a.
        const auto shown = [&document] {
            QString letters;
            for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
                const Qt::LayoutDirection d = block.blockFormat().layoutDirection();
                letters += d == Qt::LeftToRight ? u'l' : d == Qt::RightToLeft ? u'r' : u'a';
            }
            return letters;
        };
        QCOMPARE(shown(), directions);
    }
    void aChangedParagraphTakesItsFollowersAlong() {
        QTextDocument document(QStringLiteral("\u0645\u0648\u0639\u062F\n10:30\n\n42\nHello"));
        ParagraphDirections::follow(&document, 0, document.characterCount());
        // The empty paragraph takes its direction from block 0, across block 1, which has no
        // letters either.
        QCOMPARE(document.findBlockByNumber(2).blockFormat().layoutDirection(), Qt::RightToLeft);
        QTextCursor cursor(&document);
        // The selection stops before the paragraph break, so insertText replaces only the Arabic
        // word and the document keeps its five paragraphs.
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(QStringLiteral("Meeting"));
        // Only the 7 characters of the new word are named as changed, yet blocks 1 to 3 lie beyond
        // them and have to turn left-to-right as well.
        ParagraphDirections::follow(&document, 0, 7);
        for (int n = 0; n < 5; ++n)
            QCOMPARE(document.findBlockByNumber(n).blockFormat().layoutDirection(), Qt::LeftToRight);
    }

    void bannerTimerUsesRealTime() {
        BannerCenter center;
        center.post(Banner(BannerStyle::success, "Done"), 0.05);
        // The error is given the same short time as the success banner and must still stay.
        center.post(Banner(BannerStyle::error, "Broken"), 0.05);
        QTRY_COMPARE_WITH_TIMEOUT(center.banners().size(), 1, kEventually);
        QCOMPARE(center.banners()[0].message, QStringLiteral("Broken"));
    }

    // The module's types resolve through its import (the singleton Theme only that way), and
    // every file of it compiles.
    void everyControlCompiles() {
        QQmlEngine engine;
        QQmlComponent user(&engine);
        // The source is compiled from memory; the URL only serves as its base address and as the
        // name in error messages.
        user.setData(
            "import QtQuick\nimport Zintu.Ui\n"
            "Item { Symbol { name: \"xmark\"; color: Theme.accent }\n"
            "       PlainButton { text: \"OK\" }\n"
            "       AdjustSlider { label: \"Size\"; visible: Motion.reduceMotion || true } }",
            QUrl(QStringLiteral("file:///user.qml")));
        QVERIFY2(user.isReady(), qPrintable(user.errorString()));
        QDirIterator it(QStringLiteral(":/qt-project.org/imports/Zintu/Ui"), {QStringLiteral("*.qml")});
        int count = 0;
        while (it.hasNext()) {
            const QString path = it.next();
            // The iterator returns paths starting with ":/", so putting "qrc" in front makes a
            // valid resource URL.
            QQmlComponent component(&engine, QUrl(QStringLiteral("qrc") + path));
            QVERIFY2(component.isReady(), qPrintable(path + u' ' + component.errorString()));
            ++count;
        }
        // Without this, a wrong or empty resource folder would skip the loop and pass without
        // having compiled anything.
        QVERIFY(count >= 4);
    }

    void valuesPrintWithoutLocale() {
        QCOMPARE(ValueText::formatValue("%.2f", 0.5), QString("0.50"));
        QCOMPARE(ValueText::formatValue("%.2f", -0.5), QString("-0.50"));
        QCOMPARE(ValueText::formatValue("%.0fK", 6500), QString("6500K"));
        QCOMPARE(ValueText::formatValue("%.0f", -12.4), QString("-12"));
        // A format meant for a string must not be handed a number as it stands; the value is
        // expected as plain text instead.
        QCOMPARE(ValueText::formatValue("%s", 1), QString("1"));
    }

    void adjustSliderPrintsWithoutClamping() {
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl("qrc:/qt-project.org/imports/Zintu/Ui/AdjustSlider.qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        // The value 3.0 lies outside the range 0 to 1 on purpose. The row is declared after the
        // engine, so it is destroyed first.
        std::unique_ptr<QObject> row(component.createWithInitialProperties(
            {{"label", "Thickness"}, {"value", 3.0}, {"from", 0.0}, {"to", 1.0}, {"format", "%.2f"}}));
        QVERIFY(row);
        QStringList texts;
        // Looks through all descendants for a text property, so the test does not depend on how
        // the control is nested or on object names.
        for (QObject* child : row->findChildren<QObject*>())
            if (child->metaObject()->indexOfProperty("text") >= 0)
                texts << child->property("text").toString();
        QVERIFY2(texts.contains("3.00"), qPrintable(texts.join(", ")));
        // The slider's range must not write a limited value back into the property either.
        QCOMPARE(row->property("value").toDouble(), 3.0);
    }
};

// Supplies main(), which creates the application object and runs the slots. The moc file is
// included because a Q_OBJECT class defined in a .cpp needs its generated code in the same file.
QTEST_MAIN(UiTest)
#include "tst_ui.moc"
