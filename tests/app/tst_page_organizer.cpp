/*
 * Drives a page organizer through clicks, keys, drops, rotation, export and preview on PDFs
 * generated on the spot, then compares its state and the files it writes. Written files are read
 * back with pdftotext, pdfinfo and QPDF rather than through the organizer, so a wrong result can't
 * confirm itself. Pages are known by their zero-based place in the source file, and that number
 * stays with a page wherever it moves in the order. Loading and exporting finish through the event
 * loop, so tests wait for a status or a signal before they check anything. The tests share one
 * temporary folder and two source PDFs, set up before the first of them.
 */
#include "PdfFixtures.h"
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/PageOrganizer.h"
#include "app/PageThumbnails.h"
#include "framework/OperationError.h"
#include "framework/OutputFolder.h"
#include "platform/TempFolders.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Texts count from 1 while the organizer counts from 0, so the page with index 4 reads "Page 5".
// Expected texts in the export tests are always one above the index that was clicked.
QStringList numberedPages(int count) {
    QStringList texts;
    for (int i = 1; i <= count; ++i) texts.append(QStringLiteral("Page ") + QString::number(i));
    return texts;
}

// No space after the comma, and an empty list gives an empty string, which is how the data rows
// write "nothing selected" or "no pages left".
QString joined(const std::vector<int>& values) {
    QStringList parts;
    for (int v : values) parts.append(QString::number(v));
    return parts.join(u',');
}

// A QSet has no dependable iteration order, so the values are sorted first; without that the
// comparison with a fixed string would fail at random.
QString joined(const QSet<int>& values) {
    QList<int> sorted(values.begin(), values.end());
    std::sort(sorted.begin(), sorted.end());
    return joined(std::vector<int>(sorted.begin(), sorted.end()));
}

// "Page 3" for each page of the file, in order, as pdftotext reads them one by one.
QStringList pageTextsOf(const QString& path) {
    // Each page is read by its own pdftotext call, so a text can't be credited to a neighbouring
    // page. simplified() drops the line ends and the form feed, and section() keeps the first two
    // words, so "Page 3" survives even if more text follows.
    QStringList texts;
    for (int i = 1, n = pageCount(path); i <= n; ++i) {
        const QString page = QString::number(i);
        texts.append(pdftotext(path, {QStringLiteral("-f"), page, QStringLiteral("-l"), page})
                         .simplified()
                         .section(u' ', 0, 1));
    }
    return texts;
}

// The rotation pdfinfo reports for each page.
QList<int> rotationsOf(const QString& path) {
    // pdfinfo prints per-page lines only when given a page range, hence -f 1 and -l with the last
    // page. The result has one entry per page, in file order.
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                           QString::number(pageCount(path)), path});
    info.waitForFinished(-1);
    QList<int> rotations;
    // MultilineOption lets ^ and $ match at every line of the output instead of only at its ends.
    // A line such as "Page    2 rot:  90" yields 90; the other per-page lines lack "rot:" and are
    // passed over.
    static const QRegularExpression line(QStringLiteral("^Page +\\d+ rot: +(\\d+)$"),
                                         QRegularExpression::MultilineOption);
    for (auto match = line.globalMatch(QString::fromUtf8(info.readAllStandardOutput())); match.hasNext();)
        rotations.append(match.next().captured(1).toInt());
    return rotations;
}

}  // namespace

class PageOrganizerTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_ten;      // "Page 1" … "Page 10"
    QString m_rotated;  // three pages stored at 0, 270 and 90 degrees

    // Empties the folder if it exists, so output names start from a known state: a leftover
    // "Report (edited).pdf" would turn the next save into "Report (edited) (1).pdf".
    QString fresh(const QString& name) {
        const QString folder = m_dir.filePath(name);
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        return folder;
    }

    // Returns once the status leaves Loading, which a failed load does as well, so callers that
    // depend on success compare the status themselves. The input id is new on each call, even when
    // the path is the same as before, as when failedWritesLeaveNothing loads its input a second
    // time.
    static void load(PDFPageOrganizer& organizer, const QString& path) {
        organizer.setSource(path);
        organizer.setInputId(QUuid::createUuid().toString());
        QTRY_VERIFY_WITH_TIMEOUT(organizer.status() != PDFPageOrganizer::Loading, kEventually);
    }

    // Runs Save (false) or Extract (true) and returns what it reported.
    static std::pair<QString, QString> exportPages(PDFPageOrganizer& organizer, bool selectedOnly) {
        // The spy has to exist before the export starts, or a signal sent early would be missed
        // and the wait would run into its timeout.
        QSignalSpy finished(&organizer, &PDFPageOrganizer::exportFinished);
        organizer.exportPages(selectedOnly);
        // If nothing was started there is no signal to wait for. This case and a timeout both give
        // two empty strings, unlike a reported failure, where the second one holds the reason.
        if (!organizer.isSaving()) return {};
        if (!finished.wait(kEventually)) return {};
        // QVERIFY leaves its function with a bare return, which won't compile in one that returns
        // a pair. The lambda returns void and so gives the macro a place to stand.
        [&] { QVERIFY(!organizer.isSaving()); }();
        // The signal's first argument is the path of the written file, empty on failure; the
        // second is the failure text, empty on success.
        return {finished.first().at(0).toString(), finished.first().at(1).toString()};
    }

private Q_SLOTS:
    // Runs once, before every test. The environment is isolated first, ahead of any organizer
    // being created. Later tests only read the two PDFs made here; those that need to change or
    // replace a document work on a copy in their own folder.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        isolateEnvironment(m_dir.filePath(QStringLiteral("env")));
        m_ten = makeTextPdf(m_dir.filePath(QStringLiteral("ten.pdf")), numberedPages(10));
        m_rotated = m_dir.filePath(QStringLiteral("rotated.pdf"));
        editPdf(makeTextPdf(m_dir.filePath(QStringLiteral("upright.pdf")), numberedPages(3)), m_rotated,
                [](QPDF& pdf) {
                    auto pages = pdf.getAllPages();
                    // Both values lie outside 0 to 270 on purpose: -90 + 360 = 270 and 450 - 360 =
                    // 90. rotationFromStoredValues then shows that the organizer brings them into
                    // range when it loads the file.
                    pages[1].replaceKey("/Rotate", QPDFObjectHandle::newInteger(-90));
                    pages[2].replaceKey("/Rotate", QPDFObjectHandle::newInteger(450));
                });
    }

    // Clicks with and without modifiers, the keys and the drops, on ten pages. Each step is one
    // word: click:P, shift:P, ctrl:P, both:P (Ctrl+Shift; pages from 0), key:[Mod+]Name, width:W, drop:S>T,
    // delete.
    void selectionFocusKeysAndMoves_data() {
        // Order, selection, focus and anchor all hold page indexes from the source file, not
        // positions on screen. For focus and anchor, -1 means there is none.
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("selection");
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("anchor");
        const QString all = QStringLiteral("0,1,2,3,4,5,6,7,8,9");
        QTest::newRow("shift without anchor or focus") << "shift:4" << all << "4" << 4 << 4;
        QTest::newRow("shift range keeps its anchor") << "click:2 shift:5" << all << "2,3,4,5" << 5 << 2;
        // A second shift click replaces the range instead of adding to it: 2 to 5 gives way to 0
        // to 2, because both ranges are measured from anchor 2.
        QTest::newRow("shift back past the anchor") << "click:2 shift:5 shift:0" << all << "0,1,2" << 0 << 2;
        // The selection goes {2}, {2,4}, {4}. Focus and anchor end on page 2 although that last
        // click deselected it, so neither of them has to be a selected page.
        QTest::newRow("ctrl toggles, focus follows") << "click:2 ctrl:4 ctrl:2" << all << "4" << 2 << 2;
        QTest::newRow("shift beats ctrl") << "click:1 both:3" << all << "1,2,3" << 3 << 1;
        QTest::newRow("ctrl+shift+a selects all") << "click:1 key:Ctrl+Shift+A" << all << all << 1 << 1;
        // With no focus, arrows count from page 0: Right lands on 1, and in the rows below Down
        // lands one full row further, on 4, 5 or 6 depending on the width.
        QTest::newRow("right without focus") << "key:Right" << all << "1" << 1 << 1;
        // One row up from page 1 would be before the start, so the move stops at page 0.
        QTest::newRow("up on the first row") << "click:1 key:Up" << all << "0" << 0 << 0;
        QTest::newRow("shift+arrow does not extend") << "click:2 key:Shift+Right" << all << "3" << 3 << 3;
        // Down moves by the number of columns, so the page it reaches tells how many there are: 4
        // before any width is known, and 5 at a width of 800.
        QTest::newRow("down by the estimate at 0 width") << "key:Down" << all << "4" << 4 << 4;
        QTest::newRow("down by the estimate at 800") << "width:800 key:Down" << all << "5" << 5 << 5;
        // Near the top of a count's range the spacing between columns decides: 775 holds 4.
        QTest::newRow("down by the laid-out columns at 775") << "width:775 key:Down" << all << "4" << 4 << 4;
        QTest::newRow("down by the laid-out columns at 1072")
            << "width:1072 key:Down" << all << "6" << 6 << 6;
        QTest::newRow("ctrl+a keeps focus and anchor") << "click:3 key:Ctrl+A" << all << all << 3 << 3;
        QTest::newRow("delete with nothing selected") << "key:Delete" << all << "" << -1 << -1;
        // The two clicks select 0 and 3 and leave focus and anchor on 3. Once both pages are gone,
        // focus takes the first page left, which is 1, while the anchor keeps 3 even though that
        // page is no longer in the order.
        QTest::newRow("delete moves focus to the first") << "click:0 ctrl:3 key:Backspace"
                                                         << "1,2,4,5,6,7,8,9"
                                                         << "" << 1 << 3;
        QTest::newRow("delete all leaves no focus") << "click:0 key:Ctrl+A key:Delete"
                                                    << ""
                                                    << "" << -1 << 0;
        // Ctrl+A sets neither focus nor anchor, so both are still -1 after the deletion. The arrow
        // keys must still be accepted here, with no page to go to.
        QTest::newRow("arrows on no pages") << "key:Ctrl+A key:Delete key:Right key:Down"
                                            << ""
                                            << "" << -1 << -1;
        // The dragged page is put directly before the target as it stands after the removal:
        // taking 0 out leaves 1,2,3 and so on, and 0 goes in front of 3.
        QTest::newRow("drop forward lands before the target") << "drop:0>3"
                                                              << "1,2,0,3,4,5,6,7,8,9"
                                                              << "" << -1 << -1;
        QTest::newRow("drop backward") << "drop:3>0"
                                       << "3,0,1,2,4,5,6,7,8,9"
                                       << "" << -1 << -1;
        QTest::newRow("drop onto itself") << "drop:2>2" << all << "" << -1 << -1;
        // Dropping on a page means "before it" for the last one too, so page 0 ends up second to
        // last.
        QTest::newRow("drop on the last page") << "drop:0>9"
                                               << "1,2,3,4,5,6,7,8,0,9"
                                               << "" << -1 << -1;
        QTest::newRow("drop keeps the selection") << "click:5 drop:5>0"
                                                  << "5,0,1,2,3,4,6,7,8,9"
                                                  << "5" << 5 << 5;
        // Each press swaps the page with its right neighbour: 1,0,2 and then 1,2,0. Selection,
        // focus and anchor still say 0 because they follow the page and not the place.
        QTest::newRow("alt+arrows carry the page") << "click:0 key:Alt+Right key:Alt+Right"
                                                   << "1,2,0,3,4,5,6,7,8,9"
                                                   << "0" << 0 << 0;
        // No width is set, so a row is 4 pages and page 0 moves from position 0 to position 4.
        QTest::newRow("alt+down by a row") << "click:0 key:Alt+Down"
                                           << "1,2,3,4,0,5,6,7,8,9"
                                           << "0" << 0 << 0;
    }
    // Plays the steps of a row on a newly loaded organizer and compares only the end state. Every
    // drop and key step must also be accepted, so a row fails at the step that was refused.
    void selectionFocusKeysAndMoves() {
        QFETCH(QString, steps);
        QFETCH(QString, order);
        QFETCH(QString, selection);
        QFETCH(int, focus);
        QFETCH(int, anchor);
        PDFPageOrganizer organizer;
        load(organizer, m_ten);
        QCOMPARE(organizer.status(), PDFPageOrganizer::Loaded);
        for (const QString& step : steps.split(u' ')) {
            const QString verb = step.section(u':', 0, 0);
            // Everything after the first colon belongs to the argument, so "key:Ctrl+Shift+A" and
            // "drop:0>3" arrive whole.
            const QString argument = step.section(u':', 1);
            if (verb == QLatin1String("click")) organizer.handleClick(argument.toInt(), Qt::NoModifier);
            if (verb == QLatin1String("shift")) organizer.handleClick(argument.toInt(), Qt::ShiftModifier);
            if (verb == QLatin1String("ctrl")) organizer.handleClick(argument.toInt(), Qt::ControlModifier);
            if (verb == QLatin1String("both"))
                organizer.handleClick(argument.toInt(), Qt::ControlModifier | Qt::ShiftModifier);
            if (verb == QLatin1String("width")) organizer.setContentWidth(argument.toDouble());
            if (verb == QLatin1String("drop")) {
                // The payload comes from the organizer itself, as in a real drag, so encoding and
                // decoding are tested together. A drop of a page onto itself must be accepted too,
                // though it changes nothing.
                const QString payload = organizer.dragPayload(argument.section(u'>', 0, 0).toInt());
                QVERIFY(organizer.dropPayload(payload, argument.section(u'>', 1).toInt()));
            }
            if (verb == QLatin1String("key")) {
                // QKeySequence parses names such as "Alt+Right" and packs key and modifiers into
                // one integer. The mask takes them apart again, since handleKeyPress wants them
                // separately.
                const QKeySequence sequence(argument);
                const int combined = sequence[0].toCombined();
                const int key = combined & ~Qt::KeyboardModifierMask;
                const int modifiers = combined & Qt::KeyboardModifierMask;
                // With Ctrl held, A arrives with the control character U+0001 as its text rather
                // than a letter, so the steps pass what a real key event would carry.
                const QString text = key == Qt::Key_A ? QStringLiteral("\x01") : QString();
                QVERIFY2(organizer.handleKeyPress(key, modifiers, text), qPrintable(step));
            }
        }
        QCOMPARE(joined(organizer.pageOrder()), order);
        QCOMPARE(joined(organizer.selection()), selection);
        QCOMPARE(organizer.focusedIndex(), focus);
        QCOMPARE(organizer.anchorIndex(), anchor);
        QCOMPARE(organizer.rowCount(), int(organizer.pageOrder().size()));
    }

    // A false return leaves the key to whoever else wants it, so Return, Escape and a plain "a"
    // must be refused, while Space is accepted even when there is no focused page to preview.
    void keysLeftToOthersAndPayloads() {
        PDFPageOrganizer organizer;
        load(organizer, m_ten);
        QVERIFY(!organizer.handleKeyPress(Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r")));
        QVERIFY(!organizer.handleKeyPress(Qt::Key_Escape, Qt::NoModifier, QString()));
        QVERIFY(!organizer.handleKeyPress(Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        // Space previews the focused page, and nothing without one.
        QSignalSpy preview(&organizer, &PDFPageOrganizer::previewRequested);
        QVERIFY(organizer.handleKeyPress(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        QCOMPARE(preview.count(), 0);
        organizer.handleClick(6, Qt::NoModifier);
        QVERIFY(organizer.handleKeyPress(Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
        QCOMPARE(preview.count(), 1);
        QCOMPARE(preview.first().first().toInt(), 6);

        QCOMPARE(PageDragPayload::encode(7), QByteArray("{\"pageIndex\":7}"));
        // A payload must be an object with pageIndex as its one key and a whole number that fits
        // as its value. The list breaks this in turn with no JSON, an array, a missing key, a
        // fraction, a string, an extra key and a number too large for an int.
        for (const char* bad : {"", "[]", "{}", "{\"pageIndex\":1.5}", "{\"pageIndex\":\"3\"}",
                                "{\"pageIndex\":1,\"x\":2}", "{\"pageIndex\":1e12}"})
            QVERIFY2(!organizer.dropPayload(QString::fromLatin1(bad), 0), bad);
        QCOMPARE(joined(organizer.pageOrder()), QStringLiteral("0,1,2,3,4,5,6,7,8,9"));
    }

    // Rotation starts from what the file stores and turns the selection, or every page in the
    // order when nothing is selected.
    void rotationFromStoredValues() {
        PDFPageOrganizer organizer;
        load(organizer, m_rotated);
        QCOMPARE(organizer.rotationOf(0), 0);
        QCOMPARE(organizer.rotationOf(1), 270);
        QCOMPARE(organizer.rotationOf(2), 90);
        organizer.handleClick(0, Qt::NoModifier);
        organizer.rotateSelection(-90);
        QCOMPARE(organizer.rotationOf(0), 270);
        // A plain click replaces the selection, so only page 1 turns here: 270 + 90 = 360, which
        // must come out as 0.
        organizer.handleClick(1, Qt::NoModifier);
        organizer.rotateSelection(90);
        QCOMPARE(organizer.rotationOf(1), 0);
        organizer.handleClick(2, Qt::NoModifier);
        organizer.rotateSelection(90);
        organizer.rotateSelection(90);
        organizer.rotateSelection(-90);
        // 90 + 90 + 90 - 90 = 180: turns add up on the stored value.
        QCOMPARE(organizer.rotationOf(2), 180);
        // Page 1 leaves the order; rotating with nothing selected leaves it alone.
        organizer.handleClick(0, Qt::NoModifier);
        organizer.deleteSelection();
        organizer.rotateSelection(90);
        // A deleted page can still be asked for its rotation, and it keeps 270 because the last
        // turn went only to pages in the order: 0 + 90 = 90 for page 1 and 180 + 90 = 270 for page
        // 2.
        QCOMPARE(organizer.rotationOf(0), 270);
        QCOMPARE(organizer.rotationOf(1), 90);
        QCOMPARE(organizer.rotationOf(2), 270);
        QCOMPARE(organizer.countText(), QStringLiteral("2 of 3 pages"));
        const auto [path, failure] = exportPages(organizer, false);
        QVERIFY2(!path.isEmpty(), qPrintable(failure));
        QCOMPARE(rotationsOf(path), QList<int>({90, 270}));
    }

    // Twelve pages, a link on page 1 to page 3 and a highlight on page 2: reordered, rotated and
    // thinned out, the saved copy keeps text, the link (to the moved page) and the highlight.
    void saveKeepsPagesAsObjects() {
        const QString folder = fresh(QStringLiteral("save"));
        const QString report = folder + QStringLiteral("/Report.pdf");
        editPdf(makeTextPdf(folder + QStringLiteral("/plain.pdf"), numberedPages(12)), report, [](QPDF& pdf) {
            auto pages = pdf.getAllPages();
            QPDFObjectHandle link =
                QPDFObjectHandle::parse("<< /Type /Annot /Subtype /Link /Rect [72 690 300 720] >>");
            // The destination holds the page object itself, not a page number. That is what lets
            // the link follow page 3 when it moves, provided the copy maps the reference to the
            // page it writes.
            link.replaceKey("/Dest",
                            QPDFObjectHandle::newArray({pages[2], QPDFObjectHandle::newName("/Fit")}));
            pages[0].replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(link)}));
            QPDFObjectHandle highlight = QPDFObjectHandle::parse(
                "<< /Type /Annot /Subtype /Highlight /Rect [70 730 200 750] /C [1 1 0]"
                " /QuadPoints [70 750 200 750 70 730 200 730] >>");
            pages[1].replaceKey("/Annots", QPDFObjectHandle::newArray({pdf.makeIndirectObject(highlight)}));
        });
        QFile::remove(folder + QStringLiteral("/plain.pdf"));

        PDFPageOrganizer organizer;
        load(organizer, report);
        QCOMPARE(organizer.countText(), QStringLiteral("12 of 12 pages"));
        // The order becomes 2,0,1,3,4 and so on. The clicks below still use source indexes:
        // handleClick(1) means page 2, now in third place, which is why the 90 is expected third
        // in the saved file.
        organizer.movePage(2, 0);                  // page 3 to the front
        organizer.handleClick(1, Qt::NoModifier);  // page 2, turned right
        organizer.rotateSelection(90);
        organizer.handleClick(4, Qt::NoModifier);  // page 5, removed
        organizer.deleteSelectedPages();
        const auto [saved, failure] = exportPages(organizer, false);
        QCOMPARE(saved, folder + QStringLiteral("/Report (edited).pdf"));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(qpdfCheck(saved), 0);
        const QStringList expected = {"Page 3", "Page 1", "Page 2",  "Page 4",  "Page 6", "Page 7",
                                      "Page 8", "Page 9", "Page 10", "Page 11", "Page 12"};
        QCOMPARE(pageTextsOf(saved), expected);
        QCOMPARE(rotationsOf(saved), QList<int>({0, 0, 90, 0, 0, 0, 0, 0, 0, 0, 0}));

        QPDF written;
        written.setSuppressWarnings(true);
        written.processFile(QFile::encodeName(saved).constData());
        auto pages = written.getAllPages();
        // The link sits on the second page now and leads to the first, where page 3 went.
        QPDFObjectHandle link = pages[1].getKey("/Annots").getArrayItem(0);
        QCOMPARE(QString::fromStdString(link.getKey("/Subtype").getName()), QStringLiteral("/Link"));
        // Comparing object ids shows that the link leads to the very page in the saved file's page
        // tree. A stray second copy of page 3 would look the same but carry another id.
        QCOMPARE(link.getKey("/Dest").getArrayItem(0).getObjGen(), pages[0].getObjGen());
        QCOMPARE(
            QString::fromStdString(pages[2].getKey("/Annots").getArrayItem(0).getKey("/Subtype").getName()),
            QStringLiteral("/Highlight"));

        // A second save takes the next name; the organizer keeps its state.
        const auto [again, failureAgain] = exportPages(organizer, false);
        // An existing output is never overwritten; the next free name gets a number. The second
        // save also has to find the deletion and the rotation still in place.
        QCOMPARE(again, folder + QStringLiteral("/Report (edited) (1).pdf"));
        QCOMPARE(organizer.countText(), QStringLiteral("11 of 12 pages"));
        QCOMPARE(organizer.rotationOf(1), 90);
    }

    // Extract writes the selected pages in the current order, not in the order they were picked.
    void extractTakesPageOrder() {
        const QString folder = fresh(QStringLiteral("extract"));
        const QString input = folder + QStringLiteral("/ten.pdf");
        QVERIFY(QFile::copy(m_ten, input));
        PDFPageOrganizer organizer;
        load(organizer, input);
        // Page 5 is picked before page 2, yet the file must read "Page 2", "Page 5". If the order
        // of picking decided, the two would come out reversed.
        organizer.handleClick(4, Qt::ControlModifier);
        organizer.handleClick(1, Qt::ControlModifier);
        QCOMPARE(organizer.extractTitle(), QStringLiteral("Extract 2"));
        const auto [path, failure] = exportPages(organizer, true);
        QCOMPARE(path, folder + QStringLiteral("/ten (extracted).pdf"));
        QCOMPARE(pageTextsOf(path), QStringList({"Page 2", "Page 5"}));
        // Outputs are no wider than the document they come from.
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
        // Fails on any permission bit outside 0644: 0600 passes, while 0664 leaves the group's
        // write bit and doesn't. A stricter umask is therefore no problem.
        QCOMPARE(st.st_mode & 0777 & ~0644, 0u);

        // With an output folder chosen, the file goes there.
        const QString chosen = fresh(QStringLiteral("chosen"));
        saveOutputDirectory(chosen);
        // A failed check returns from the test at once, so the guard is what keeps the chosen
        // folder from leaking into later tests, which expect their output beside the source.
        const auto cleanup = qScopeGuard([] { clearOutputDirectory(); });
        const auto [there, failureThere] = exportPages(organizer, true);
        QCOMPARE(there, chosen + QStringLiteral("/ten (extracted).pdf"));
    }

    // Nothing is ever written under an output name for a failed or cancelled write.
    void failedWritesLeaveNothing() {
        const QString folder = fresh(QStringLiteral("fail"));
        const QString input = folder + QStringLiteral("/ten.pdf");
        QVERIFY(QFile::copy(m_ten, input));
        PDFPageOrganizer organizer;
        load(organizer, input);

        // A document that changed on disk since it was opened may no longer have those pages.
        QFile::remove(input);
        // The organizer still lists ten pages while the file at that path now has four. The save
        // must notice this and say so instead of writing from the wrong document.
        makeTextPdf(input, numberedPages(4));
        const auto [changed, why] = exportPages(organizer, false);
        QVERIFY(changed.isEmpty());
        QVERIFY2(why.contains(QStringLiteral("has changed since it was opened")), qPrintable(why));

        // A folder nobody may write in, root included.
        load(organizer, input);
        saveOutputDirectory(QStringLiteral("/proc"));
        const auto cleanup = qScopeGuard([] { clearOutputDirectory(); });
        const auto [unwritable, cause] = exportPages(organizer, false);
        QVERIFY(unwritable.isEmpty());
        QVERIFY(!cause.isEmpty());
        QVERIFY(!QFile::exists(QStringLiteral("/proc/ten (edited).pdf")));
        clearOutputDirectory();

        // Cancelled: no output, and the temporary goes with its writer.
        {
            // The inner block ends the writer's life before the folder is listed below, as its
            // temporary file is removed only then. Cancelling before the call makes the write
            // throw without depending on timing.
            OutputWriter writer(folder, QStringLiteral("ten"), QStringLiteral("edited"),
                                QStringLiteral("pdf"));
            OperationContext context;
            context.progress().cancel();
            QVERIFY_THROWS_EXCEPTION(CancellationError, pdf::writePageCopies(input, pdf::stampOf(input),
                                                                             {{0, 0}}, writer, context));
        }
        // Hidden files are listed too, so a leftover temporary whose name starts with a dot would
        // also be found.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList({"ten.pdf"}));
    }

    void unreadableDocumentsSayWhich_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("text named .pdf") << "text";
        QTest::newRow("password") << "password";
        QTest::newRow("no pages") << "empty";
    }
    // Only the locked file gets a message of its own, as the user can do something about it. The
    // other two kinds share the general one.
    void unreadableDocumentsSayWhich() {
        QFETCH(QString, kind);
        const QString folder = fresh(QStringLiteral("bad-") + kind);
        const QString path = folder + QStringLiteral("/Notes.pdf");
        if (kind == QLatin1String("text")) {
            writeFile(path, "just some words\n");
        } else if (kind == QLatin1String("password")) {
            QProcess::execute(QStringLiteral("qpdf"),
                              {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                               QStringLiteral("256"), QStringLiteral("--"), m_ten, path});
        } else {
            // Emptying the page tree leaves a file that is still well-formed PDF but has nothing
            // to show, so opening it must fail for want of pages rather than for broken syntax.
            editPdf(m_ten, path, [](QPDF& pdf) {
                QPDFObjectHandle tree = pdf.getRoot().getKey("/Pages");
                tree.replaceKey("/Kids", QPDFObjectHandle::newArray());
                tree.replaceKey("/Count", QPDFObjectHandle::newInteger(0));
            });
        }
        // Without this check a fixture that was never written would also fail to load, and the
        // test could pass for the wrong reason.
        QVERIFY(QFile::exists(path));
        PDFPageOrganizer organizer;
        load(organizer, path);
        QCOMPARE(organizer.status(), PDFPageOrganizer::Failed);
        QCOMPARE(
            organizer.loadError(),
            kind == QLatin1String("password")
                ? QStringLiteral(
                      "Notes.pdf is locked with a password. Remove PDF Password opens it with that password.")
                : QStringLiteral("Couldn't open Notes.pdf as a PDF."));
        // After a failed load the count is blank rather than "0 of 0 pages", there are no rows,
        // and saving is off.
        QCOMPARE(organizer.countText(), QString());
        QCOMPARE(organizer.rowCount(), 0);
        QVERIFY(!organizer.canSave());
    }

    // A thumbnail is known by the document's serial, never reused: a document opened after
    // another, even from the same place, never shows the first one's pictures.
    void thumbnailsBelongToTheirDocument() {
        const QString folder = fresh(QStringLiteral("thumbs"));
        const QString path = folder + QStringLiteral("/doc.pdf");
        {
            // The painter is declared after the writer and so is destroyed first, which ends the
            // painting. Both are gone at the end of the block, so the PDF is complete before it is
            // loaded.
            QPdfWriter writer(path);
            QPainter painter(&writer);
            painter.fillRect(QRect(0, 0, writer.width(), writer.height()), Qt::black);
        }
        PDFPageOrganizer organizer;
        load(organizer, path);
        const quint64 first = organizer.documentSerial();
        // The value of a colour runs from 0 for black to 255 for white, so one pixel from the
        // middle tells the two documents apart.
        const auto darkness = [](const QImage& image) {
            const QColor c = image.pixelColor(image.width() / 2, image.height() / 2);
            return c.value();
        };
        const QImage black = PageRenderer::shared().render(first, 0, 0, QSize(60, 78));
        QVERIFY(!black.isNull());
        QCOMPARE(darkness(black), 0);
        // Put into the cache by hand so that there is something to lose: after the reload, neither
        // the old serial nor the new one may find this picture.
        ThumbnailCache::shared().insert(first, 0, 0, black);

        // The same name, other content, opened again.
        QFile::remove(path);
        makeTextPdf(path, {QStringLiteral("white")});
        organizer.loadDocument();
        QTRY_COMPARE_WITH_TIMEOUT(organizer.status(), PDFPageOrganizer::Loaded, kEventually);
        const quint64 second = organizer.documentSerial();
        QVERIFY(second != first);
        QVERIFY(!ThumbnailCache::shared().find(first, 0, 0, QSize(60, 78)));
        QVERIFY(!ThumbnailCache::shared().find(second, 0, 0, QSize(60, 78)));
        // The old serial must give no picture at all. Drawing from the path instead would show the
        // new white page under the first document's key.
        QVERIFY(PageRenderer::shared().render(first, 0, 0, QSize(60, 78)).isNull());
        const QImage white = PageRenderer::shared().render(second, 0, 0, QSize(60, 78));
        QCOMPARE(darkness(white), 255);
        // A page turned by the organizer is drawn turned: the portrait page comes out landscape.
        const QImage turned = PageRenderer::shared().render(second, 0, 90, QSize(200, 200));
        QVERIFY(turned.width() > turned.height());
    }

    // A page drawing an image whose header claims gigapixels is never rendered: its picture stays
    // empty (the spinner) instead of keeping the image loader busy for hours.
    void imagesTooLargeToDrawAreNotRendered() {
        const QString folder = fresh(QStringLiteral("huge-image"));
        const QString both = folder + QStringLiteral("/both.pdf");
        // Joins page 1 of the plain document and the page with the huge image. Index 0 must still
        // be drawn, which shows that the refusal concerns a single page and not the whole
        // document.
        mustRun(QStringLiteral("qpdf"),
                {QStringLiteral("--empty"), QStringLiteral("--pages"), m_ten, QStringLiteral("1"),
                 makeHugeImagePdf(folder + QStringLiteral("/huge.pdf")), QStringLiteral("--"), both});
        PDFPageOrganizer organizer;
        load(organizer, both);
        QCOMPARE(organizer.status(), PDFPageOrganizer::Loaded);
        QVERIFY(!PageRenderer::shared().render(organizer.documentSerial(), 0, 0, QSize(60, 78)).isNull());
        QVERIFY(PageRenderer::shared().render(organizer.documentSerial(), 1, 0, QSize(60, 78)).isNull());
    }

    void cacheHoldsItsBound() {
        // With room for four pictures and ten inserted, the latest must be there and the first
        // must have made way.
        ThumbnailCache cache(4);
        QImage image(8, 8, QImage::Format_RGB32);
        for (int page = 0; page < 10; ++page) cache.insert(99, page, 0, image);
        QCOMPARE(cache.count(), 4);
        QVERIFY(cache.find(99, 9, 0, QSize(8, 8)));
        QVERIFY(!cache.find(99, 0, 0, QSize(8, 8)));
        // A picture too small for what is asked is rendered again.
        QVERIFY(!cache.find(99, 9, 0, QSize(80, 80)));
        // Rotation is part of the key, so a picture stored upright is not handed out for the same
        // page turned by 90.
        QVERIFY(!cache.find(99, 9, 90, QSize(8, 8)));
    }

    // Double click: the selected pages when the page is one of them, written privately and handed
    // to the desktop's opener.
    void openPagesWritesAPrivateFile() {
        QTemporaryDir bin;
        const QString launcher = bin.filePath(QStringLiteral("xdg-open"));
        // Stands in for the desktop's opener and writes its first argument to a file beside
        // itself. printf adds no line end, so the content can be compared with the path as it is.
        writeFile(launcher, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.got\"\n");
        QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        const QByteArray path = qgetenv("PATH");
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        // Placed in front of the old PATH, so this xdg-open is found first while pdftotext and the
        // other tools stay reachable. The guard above restores the variable even when a check
        // fails.
        qputenv("PATH", QFile::encodeName(bin.path()) + ':' + path);

        PDFPageOrganizer organizer;
        load(organizer, m_ten);
        organizer.handleClick(7, Qt::NoModifier);
        organizer.handleClick(2, Qt::ControlModifier);
        // Page 7 moves ahead of page 2. Opening page 2, one of the selected pages, must then write
        // both in the current order: "Page 8", then "Page 3".
        organizer.movePage(7, 0);
        QSignalSpy opened(&organizer, &PDFPageOrganizer::pagesOpened);
        organizer.openPages(2);
        QVERIFY(opened.wait(kEventually));
        const QString written = opened.first().at(0).toString();
        QVERIFY2(!written.isEmpty(), qPrintable(opened.first().at(1).toString()));
        QCOMPARE(opened.first().at(1).toString(), QString());
        QCOMPARE(QFileInfo(written).absolutePath(), temporaryRoot());
        QVERIFY(QRegularExpression(QStringLiteral("^zintu-preview-[0-9A-F-]{36}\\.pdf$"))
                    .match(QFileInfo(written).fileName())
                    .hasMatch());
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(written).constData(), &st), 0);
        // Exactly owner read and write, stricter than for exports, because this copy lies in the
        // temporary folder and not in one the user chose.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(pageTextsOf(written), QStringList({"Page 8", "Page 3"}));
        // The launcher is a process of its own and may still be running when pagesOpened arrives,
        // so its file has to be waited for.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(launcher + QStringLiteral(".got")), kEventually);
        QFile got(launcher + QStringLiteral(".got"));
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(got.readAll()), written);

        // An unselected page opens alone and leaves the selection be.
        opened.clear();
        organizer.openPages(5);
        QVERIFY(opened.wait(kEventually));
        QCOMPARE(pageTextsOf(opened.first().at(0).toString()), QStringList({"Page 6"}));
        QCOMPARE(joined(organizer.selection()), QStringLiteral("2,7"));
        // The launcher's process objects go once it has answered.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Supplies main() with an application object and runs the private slots as tests. The class is
// declared in a .cpp file, so its moc output has to be included after it or the Q_OBJECT parts
// would be missing at link time.
QTEST_MAIN(PageOrganizerTest)
#include "tst_page_organizer.moc"
