/*
 * Tests the window layer with QtTest, from pure helpers (fuzzy matching, range highlighting,
 * phrases, size rules) up to whole runs driven through an AppController. A typical flow test
 * builds a local Window, feeds it paths with ingest, asks for an operation by its id, waits for
 * the run to end and then reads the newest banner, the output list and the controller's flags. The
 * temporary folder and the registry of fake operations are shared by the whole class, so files
 * written by one test are still there for the next. Intake, runs and late saves finish through the
 * event loop, which is why signal spies and QTRY checks stand between a request and its result.
 */
#include "TestTools.h"
#include "WindowTestSupport.h"
#include "app/AppController.h"
#include "app/CommandPalette.h"
#include "app/Delivery.h"
#include "app/FuzzyMatcher.h"
#include "app/IdentityCopyOperation.h"
#include "app/ImagePreview.h"
#include "app/Registration.h"
#include "app/ScreenWords.h"
#include "app/Window.h"
#include "app/WindowModels.h"
#include "framework/OperationError.h"
#include "framework/OperationRegistry.h"
#include "framework/OutputFolder.h"
#include "framework/OutputNaming.h"
#include "framework/StaleTemporaries.h"
#include "platform/TempFolders.h"
#include "platform/desktop/DesktopServices.h"
#include "ui/IconCatalog.h"
#include "ui/WindowStyle.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QRawFont>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <sys/stat.h>
#include <cmath>

using namespace zintu;
using namespace zintu::testing;

// Lets QTest carry range lists in a data column, since addColumn and QFETCH identify a column's
// type through Qt's metatype system. The macro belongs at global scope, outside the namespaces.
Q_DECLARE_METATYPE(QList<zintu::CharacterRange>)

namespace {

// Builds expected ranges from pairs of start and end, the end not included: {0, 5} covers "Merge"
// in "Merge PDFs". Positions count whole visible characters, not UTF-16 units, as the emoji row of
// fuzzyScores_data shows.
QList<CharacterRange> R(std::initializer_list<std::pair<int, int>> list) {
    QList<CharacterRange> out;
    for (auto [a, b] : list) out.append({a, b});
    return out;
}

// A scheduler that never fires: banners stay until the test looks at them.
BannerCenter::Scheduler holdBanners() {
    // Both the delay and the action are dropped, so however long a test waits for a run, the
    // banner it is about to read has not been taken away by a timer.
    return [](std::chrono::milliseconds, QObject*, std::function<void()>) {};
}

}  // namespace

// QtTest runs the private slots in the order they are declared, and a slot whose name ends in
// _data fills the table for the slot it is named after. Since m_dir lives as long as this object,
// a test that expects a file to be absent has to use a name no earlier test has produced.
class WindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Filled once in initTestCase and then handed to the windows of most tests. It is separate
    // from OperationRegistry::shared(), which two tests fill with the real operations instead.
    OperationRegistry m_registry;

    // Writes the file and returns its full path, ready for ingest. A repeated name is written
    // again, and a name may contain folders, as "letters/z.txt" does; callers then count on
    // writeFile to create the missing parents.
    QString file(const QString& name, const QByteArray& content = "x") {
        const QString path = m_dir.filePath(name);
        writeFile(path, content);
        return path;
    }

    // One window's worth of state without any view. Each test that needs it makes its own, so
    // files, banners and open panels do not carry over between tests, and the braces of a scope
    // decide when the controller goes away.
    struct Window {
        BannerCenter banners;
        // Declared after banners because it is constructed with them. Members are destroyed in
        // reverse order, so the controller goes first and the banner center is still there while
        // it does.
        std::unique_ptr<AppController> controller;
        explicit Window(OperationRegistry& registry, BannerCenter::Scheduler scheduler = holdBanners())
            : banners(std::move(scheduler)), controller(std::make_unique<AppController>(registry, banners)) {}
        // Takes files in and returns once the controller reports the intake finished, including
        // when nothing was accepted. A failing QVERIFY leaves just this helper: the calling test
        // is marked as failed but carries on with its next line.
        void ingest(const QStringList& paths) {
            QList<QUrl> urls;
            for (const QString& p : paths) urls.append(QUrl::fromLocalFile(p));
            // wait counts the signals that arrive while it spins the event loop, not earlier ones.
            // This therefore relies on intakeFinished being emitted after the controller's ingest
            // has returned, even for an empty folder.
            QSignalSpy done(controller.get(), &AppController::intakeFinished);
            controller->ingest(urls);
            QVERIFY(done.wait(kEventually));
        }
        void waitForRun() {
            // A run that has already ended will not emit runFinished again, so waiting for it
            // would last until the timeout and then fail.
            if (!controller->isRunning()) return;
            QSignalSpy finished(controller.get(), &AppController::runFinished);
            QVERIFY(finished.wait(kEventually));
        }
        // The newest banner is the last in the list. No banner gives a null string, so a
        // comparison with an expected message fails normally instead of reading past the list.
        QString lastBanner() const {
            return banners.banners().isEmpty() ? QString() : banners.banners().last().message;
        }
        // Needs at least one banner, because last() on an empty list is not allowed. The tests
        // compare lastBanner first, which stops them before this call when there is none.
        BannerStyle lastStyle() const { return banners.banners().last().style; }
    };

private Q_SLOTS:
    // QtTest calls this before the other slots and skips the tests if it fails, so they can rely
    // on a usable folder and a filled registry.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        registerFakeOperations(m_registry);
    }

    // ---- fuzzy matcher

    void fuzzyScores_data() {
        // The expected scores follow one sum: 1 per matched character, plus 6 for a match at the
        // very start, 2 after a space or 1.5 at an upper-case letter after a lower-case one or a
        // digit. Characters that continue a run add 1.3, 1.6, 1.9 and so on. Skipped characters
        // between two matches cost 0.15 each, at most 1.5 per gap, and each candidate character
        // beyond the query's length costs 0.01. For "mp" that is 2 + 6 + 2 - 5 × 0.15 - 8 × 0.01 =
        // 9.17.
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<bool>("matches");
        QTest::addColumn<double>("score");
        QTest::addColumn<QList<CharacterRange>>("ranges");
        QTest::newRow("boundary") << "mp"
                                  << "Merge PDFs" << true << 9.17 << R({{0, 1}, {6, 7}});
        // Five matches give 5, the start 6, and the four continuing characters 1.3 + 1.6 + 1.9 +
        // 2.2 = 7. The five characters left over cost 0.05, which leaves 17.95.
        QTest::newRow("run") << "merge"
                             << "Merge PDFs" << true << 17.95 << R({{0, 5}});
        QTest::newRow("camel") << "of"
                               << "openFile" << true << 8.99 << R({{0, 1}, {4, 5}});
        // The matcher takes the first p it meets, the one inside "Compress", although the p of
        // "PDF" would score better. The six characters skipped before the D cost 0.9, so the
        // result is 3 + 1.3 - 0.9 - 0.09 = 3.31. The three characters before the first match cost
        // nothing as a gap.
        QTest::newRow("greedy first p") << "pdf"
                                        << "Compress PDF" << true << 3.31 << R({{3, 4}, {10, 12}});
        // Twelve skipped characters would cost 1.8, but the gap is capped at 1.5: 2 + 6 - 1.5 -
        // 0.12 = 6.38.
        QTest::newRow("capped gap") << "ab"
                                    << "a123456789012b" << true << 6.38 << R({{0, 1}, {13, 14}});
        QTest::newRow("no match") << "x"
                                  << "Merge PDFs" << false << 0.0 << R({});
        QTest::newRow("empty query") << ""
                                     << "anything" << true << 0.0 << R({});
        QTest::newRow("both empty") << ""
                                    << "" << true << 0.0 << R({});
        QTest::newRow("empty candidate") << "a"
                                         << "" << false << 0.0 << R({});
        QTest::newRow("query longer") << "abc"
                                      << "ab" << false << 0.0 << R({});
        // Accents are folded away before comparing, so the six plain letters match the six
        // accented ones as a single run with no leftover length.
        QTest::newRow("diacritics") << "resume" << QString::fromUtf8("Résumé") << true
                                    << 6 + 6 + 1.3 + 1.6 + 1.9 + 2.2 + 2.5 << R({{0, 6}});
        QTest::newRow("decomposed candidate")
            << "e" << QString::fromUtf8("e\u0301t\u00E9") << true << 1 + 6 - 0.02 << R({{0, 1}});
        QTest::newRow("case") << "PDF"
                              << "pdf" << true << 3 + 6 + 1.3 + 1.6 << R({{0, 3}});
        QTest::newRow("space query") << " "
                                     << "Merge PDFs" << true << 1 - 0.09 << R({{5, 6}});
        // The query is not empty but folds to nothing. It matches without highlighting, and the
        // three candidate characters still cost 0.01 each, whereas a truly empty query scores
        // exactly 0.
        QTest::newRow("only marks") << QString::fromUtf8("\u0301\u0302") << "abc" << true << -0.03 << R({});
        QTest::newRow("digit to upper") << "w"
                                        << "pdf2Word" << true << 1 + 1.5 - 0.07 << R({{4, 5}});
        // The W qualifies both as following a space and as starting a capital. Just the larger
        // bonus of 2.0 counts; the two are not added.
        QTest::newRow("space beats case") << "w"
                                          << "PDF Word" << true << 1 + 2.0 - 0.07 << R({{4, 5}});
        // The candidate has 300 characters and one is matched, so the length costs 2.99 and the
        // score is 1 - 2.99 = -1.99. A negative score is still a match, so callers must test for a
        // value and not for a positive number.
        QTest::newRow("long middle") << "q" << QString(150, u'x') + u'q' + QString(149, u'x') << true << -1.99
                                     << R({{150, 151}});
        // "ß" folds to two characters: the ranges and the case test still point at the original.
        QTest::newRow("sharp s") << "sse" << QString::fromUtf8("Straße") << true << 3 + 6 - 0.45 - 0.15 - 0.04
                                 << R({{0, 1}, {4, 6}});
        // Here the query grows when folded: it becomes "ss" and counts as two matched characters.
        // The gap of "tra" costs 0.45 and the five leftover characters 0.05.
        QTest::newRow("sharp s query")
            << QString::fromUtf8("ß") << "Strasse" << true << 2 + 6 - 0.45 - 0.05 << R({{0, 1}, {4, 5}});
        // The thumb and its skin tone are four UTF-16 units but one visible character, so the b
        // sits at position 2 after the space. Counting units would give 5 and highlight the wrong
        // place.
        QTest::newRow("emoji graphemes")
            << "b" << QString::fromUtf8("👍🏽 b") << true << 1 + 2.0 - 0.02 << R({{2, 3}});
        QTest::newRow("symbols in titles") << "pp" << QString::fromUtf8("PDF ↔ Pages") << true
                                           << 2 + 6 + 2.0 - 0.75 - 0.09 << R({{0, 1}, {6, 7}});
    }

    void fuzzyScores() {
        QFETCH(QString, query);
        QFETCH(QString, candidate);
        QFETCH(bool, matches);
        QFETCH(double, score);
        QFETCH(QList<CharacterRange>, ranges);
        const auto match = fuzzyMatch(query, candidate);
        QCOMPARE(match.has_value(), matches);
        // Rows that expect no match end here, so their score and ranges columns are not compared
        // with anything.
        if (!match) return;
        // Sums of decimal fractions such as 0.15 are not exact in binary, so a small absolute
        // tolerance is used. On a mismatch both numbers are printed with 17 significant digits,
        // enough to tell two doubles apart.
        QVERIFY2(std::abs(match->score - score) < 1e-9, qPrintable(QStringLiteral("score %1, expected %2")
                                                                       .arg(match->score, 0, 'g', 17)
                                                                       .arg(score, 0, 'g', 17)));
        QCOMPARE(match->ranges, ranges);
    }

    void fuzzyGapPenaltyStopsAtOnePointFive() {
        const QString ten = u'a' + QString(10, u'x') + u'b';
        const QString hundred = u'a' + QString(100, u'x') + u'b';
        // The candidates are 12 and 102 characters long. Adding back 0.01 for each of the 10 or
        // 100 characters beyond the query removes the length cost, so the gap cost is all that
        // could still make the two scores differ.
        const double a = fuzzyMatch(u"ab", ten)->score + 0.01 * (ten.size() - 2);
        const double b = fuzzyMatch(u"ab", hundred)->score + 0.01 * (hundred.size() - 2);
        QVERIFY(std::abs(a - b) < 1e-9);
        // Ten skipped characters reach the cap exactly, 10 × 0.15 = 1.5, so both candidates come
        // to 6.5. A cap set any lower or higher would show up here or in the comparison above.
        QVERIFY(std::abs(a - (2 + 6 - 1.5)) < 1e-9);
    }

    void rangesMerge() {
        // Offsets 0, 1 and 2 are neighbours and join into one range ending before 3; 5 does not
        // touch it and starts its own.
        QCOMPARE(rangesForOffsets({0, 1, 2, 5}), R({{0, 3}, {5, 6}}));
        QCOMPARE(rangesForOffsets({}), R({}));
    }

    void highlightedTitleEscapes() {
        const QString title = QString::fromUtf8("Images → PDF & <more>");
        const auto match = fuzzyMatch(u"pdf", title);
        QVERIFY(match);
        // The ranges count characters of the raw title, so the title has to be cut into pieces
        // before each piece is escaped. Escaping first would turn "&" into "&amp;" and shift
        // everything behind it.
        const QString html = highlightedTitle(title, match->ranges, QStringLiteral("#123456"));
        QCOMPARE(html,
                 QString::fromUtf8("Images → <b><font color=\"#123456\">PDF</font></b> &amp; &lt;more&gt;"));
        // A range past the end is skipped, not read.
        QCOMPARE(highlightedTitle(u"a&b"_qs, R({{1, 2}, {5, 9}}), "red"),
                 u"a<b><font color=\"red\">&amp;</font></b>b"_qs);
    }

    // ---- palette

    void paletteBlankQueryOrder() {
        // Applicable first, then by title in the user's collation, ties in registration order.
        static const OperationType zeta = makeType("z", "Zeta", {}), alpha = makeType("a", "alpha", {}),
                                   beta = makeType("b", "Beta", {}),
                                   eclair = makeType("e", "\u00C9clair", {}),
                                   delta = makeType("d", "delta", {}),
                                   alphaTwin = makeType("a2", "Alpha", {});
        // Registration order is deliberately not the expected order. "alpha" and "Alpha" are there
        // to tie in the collation, with the lower-case one registered first.
        const QList<const OperationType*> ops{&zeta, &alpha, &beta, &eclair, &delta, &alphaTwin};
        const QSet<QString> applicable{"z", "b"};
        // A query of nothing but spaces and line breaks counts as blank and has to give the same
        // list as an empty one.
        for (const QString& query : {QString(), QStringLiteral("   \n")}) {
            QStringList ids;
            for (const PaletteEntry& e : paletteEntries(ops, applicable, query)) ids.append(e.op->id());
            // The applicable Beta and Zeta come first in title order, then the two alphas in
            // registration order, then delta. Éclair sorts as an e; a comparison by code point
            // would instead put "Alpha" before "alpha".
            QCOMPARE(ids, (QStringList{"b", "z", "a", "a2", "d", "e"}));
        }
        // With a blank query the score just tells the two groups apart: 1 for applicable and 0 for
        // the rest. Row 2 is the first row of the second group.
        const auto rows = paletteEntries(ops, applicable, {});
        QCOMPARE(rows[0].score, 1.0);
        QCOMPARE(rows[2].score, 0.0);
    }

    void paletteTypedQuery() {
        static const OperationType merge = makeType("pdf.merge", "Merge PDFs", {"combine", "join"});
        static const OperationType mergeToo = makeType("x.merge", "Merge PDFs", {"combine", "join"});
        static const OperationType split = makeType("pdf.split", "Split PDF", {});
        const QList<const OperationType*> ops{&merge, &mergeToo, &split};

        // Same match, one applicable: exactly 4.0 apart and the applicable one first.
        auto rows = paletteEntries(ops, {"x.merge"}, QStringLiteral("  mp "));
        // The spaces around "mp" are trimmed before matching. "Split PDF" contains no m, so two of
        // the three operations remain.
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].op->id(), QStringLiteral("x.merge"));
        QVERIFY(std::abs(rows[0].score - rows[1].score - 4.0) < 1e-9);
        // The score is computed on the title followed by the keywords, joined with spaces. The
        // keywords therefore add to the length cost even when the title alone matches.
        QVERIFY(std::abs(rows[1].score - fuzzyMatch(u"mp", u"Merge PDFs combine join")->score) < 1e-9);
        // Highlighting is worked out for the title alone, so the ranges can be applied to the text
        // the row shows without reaching into the keywords.
        QCOMPARE(rows[0].matchedRanges, R({{0, 1}, {6, 7}}));

        // Equal scores keep registration order.
        rows = paletteEntries(ops, {}, QStringLiteral("merge"));
        QCOMPARE(rows[0].op->id(), QStringLiteral("pdf.merge"));
        QCOMPARE(rows[1].op->id(), QStringLiteral("x.merge"));

        // Found through a keyword only: listed, nothing highlighted.
        rows = paletteEntries(ops, {}, QStringLiteral("combine"));
        QCOMPARE(rows.size(), 2);
        // "combine" is found in the joined text but not in "Merge PDFs" itself, so there is
        // nothing in the title to mark.
        QVERIFY(rows[0].matchedRanges.isEmpty());

        QVERIFY(paletteEntries(ops, {}, QStringLiteral("zzz")).isEmpty());
    }

    void paletteModelKeys() {
        CommandPaletteModel model;
        model.setOperations(m_registry.operations());
        QSignalSpy closed(&model, &CommandPaletteModel::closeRequested);
        QSignalSpy run(&model, &CommandPaletteModel::runRequested);
        const int n = model.count();
        QCOMPARE(n, int(m_registry.operations().size()));
        // The highlight starts on row 0, and moving up from there wraps to the last row; the next
        // move down wraps back to the first.
        model.move(-1);
        QCOMPARE(model.selectedIndex(), n - 1);
        model.move(1);
        QCOMPARE(model.selectedIndex(), 0);
        // Moves the highlight off the top row first. Otherwise the reset caused by typing could
        // not be told from a highlight that had not moved at all.
        model.move(3);
        model.setQuery(QStringLiteral("slow"));  // typing puts the highlight back on top
        QCOMPARE(model.selectedIndex(), 0);
        // Activating both asks the palette to close and asks for the run, one signal each. The id
        // of the highlighted operation travels as the first argument of runRequested.
        model.activate();
        QCOMPARE(closed.size(), 1);
        QCOMPARE(run.size(), 1);
        QCOMPARE(run.first().first().toString(), QStringLiteral("test.slow"));
        // With no rows there is nothing to wrap around or to run. Moving and activating must both
        // be harmless, so the count of run requests stays at one.
        model.setQuery(QStringLiteral("qqqqq"));
        QCOMPARE(model.count(), 0);
        model.move(1);
        model.activate();
        QCOMPARE(run.size(), 1);
    }

    // ---- file list

    void previewChoice() {
        const InputFile pdf = *InputFile::make(QUrl::fromLocalFile(file("a.pdf", "%PDF-1.4\n")));
        const InputFile text = *InputFile::make(QUrl::fromLocalFile(file("b.txt")));
        // The content is just the byte x, yet the file still counts as previewable: choosing the
        // preview does not depend on the picture being decodable.
        const InputFile image = *InputFile::make(QUrl::fromLocalFile(file("c.png")));
        const InputFile text2 = *InputFile::make(QUrl::fromLocalFile(file("d.txt")));
        const InputList files{pdf, text, image};
        // Without a choice the last PDF or image wins: the picture at index 2 and not the PDF at
        // 0. The text file between them is passed over.
        QCOMPARE(previewFileIndex(files, std::nullopt), 2);
        QCOMPARE(previewFileIndex(files, pdf.id), 0);
        QCOMPARE(previewFileIndex(files, text.id), 2);  // not previewable: the fallback
        // An id that is not in the list, such as that of a file removed meanwhile, falls back in
        // the same way as no choice.
        QCOMPARE(previewFileIndex(files, QUuid::createUuid()), 2);
        // When no file can be previewed the answer is -1, so callers have to check it before using
        // it as an index.
        QCOMPARE(previewFileIndex({text, text2}, std::nullopt), -1);

        FileListModel model;
        model.setFiles(files);
        model.selectFile(0);
        QCOMPARE(model.previewIndex(), 0);
        // The model ignores a click on a row that cannot be previewed and keeps the earlier choice
        // at 0. That differs from previewFileIndex, which falls back to the last previewable file
        // when given the text file's id.
        model.selectFile(1);
        QCOMPARE(model.previewIndex(), 0);
        model.setFiles(files + InputList{text2});  // a new list: back to the last PDF or image
        QCOMPARE(model.previewIndex(), 2);
        QCOMPARE(model.data(model.index(2), FileListModel::IsPreviewRole).toBool(), true);

        // Held during a run, the preview stays as files come, no preview included, until released;
        // a click still moves it, and is then the choice that stands.
        model.setFiles({pdf, text});
        model.setPreviewHeld(true);
        // Without the hold the newly arrived picture would take over at index 2. The hold keeps
        // the PDF at 0, and releasing it applies the usual fallback at once.
        model.setFiles({pdf, text, image});
        QCOMPARE(model.previewIndex(), 0);
        model.setPreviewHeld(false);
        QCOMPARE(model.previewIndex(), 2);
        model.setFiles({text});
        model.setPreviewHeld(true);
        // The hold also covers having no preview at all. Two previewable files arrive, yet the
        // index stays at -1 until the click on row 1.
        model.setFiles({text, image, pdf});
        QCOMPARE(model.previewIndex(), -1);
        model.selectFile(1);
        QCOMPARE(model.previewIndex(), 1);
        model.setPreviewHeld(false);
        // The fallback would now be the PDF at index 2. Staying at 1 shows that a choice made by
        // clicking during the hold survives the release.
        QCOMPARE(model.previewIndex(), 1);
    }

    void fileRowTexts() {
        // The folder has to exist on disk when the input is made, and the shared temporary folder
        // serves for that.
        const InputFile folder = *InputFile::make(QUrl::fromLocalFile(m_dir.path()));
        QCOMPARE(fileSymbolName(folder), QStringLiteral("folder"));
        QCOMPARE(fileSymbolName(*InputFile::make(QUrl::fromLocalFile(file("a.pdf", "%PDF-1.4\n")))),
                 QStringLiteral("doc.richtext"));
        QCOMPARE(fileSymbolName(*InputFile::make(QUrl::fromLocalFile(file("n.txt")))),
                 QStringLiteral("doc.text"));
        OutputListModel outputs;
        // The header carries a number for more than one output; a single file gives the bare word.
        outputs.setOutputs({OutputFile::primary("/tmp/a")});
        QCOMPARE(outputs.header(), QStringLiteral("OUTPUTS"));
        outputs.setOutputs(
            {OutputFile::primary("/tmp/a"), OutputFile::primary("/tmp/b"), OutputFile::primary("/tmp/c")});
        QCOMPARE(outputs.header(), QString::fromUtf8("OUTPUTS · 3"));
    }

    // A name holding a direction override shows it written out in every text of the window's
    // lists, so that "holiday_<RLO>gnp.sh" never reads as a picture.
    void listsShowWhatANameHolds() {
        Window w(m_registry);
        // U+202E makes the text after it display from right to left, so "gnp.sh" would look like
        // "hs.png" at the end of the name.
        const QString script = file(QStringLiteral("holiday_\u202Egnp.sh"), "#!/bin/sh\n");
        w.ingest({script});
        const FileListModel& files = *w.controller->files();
        const QModelIndex row = files.index(0);
        // Here the override is six visible characters, a backslash, u and four lower-case hex
        // digits, which no longer change the direction of the text around them.
        const QString shown = QStringLiteral("holiday_\\u202egnp.sh");
        QCOMPARE(files.data(row, FileListModel::NameRole).toString(), shown);
        QVERIFY(files.data(row, FileListModel::AccessibleRole).toString().startsWith(shown + u','));
        // The failure sentence is handed over with the raw character in it, keyed by the file's
        // id. Reading it back escaped shows that the model cleans such sentences itself and does
        // not depend on its callers to do so.
        w.controller->files()->setFailures({{w.controller->droppedFiles().first().id,
                                             QStringLiteral("Couldn't read holiday_\u202Egnp.sh.")}});
        QCOMPARE(files.data(row, FileListModel::FailureRole).toString(),
                 QStringLiteral("Couldn't read ") + shown + u'.');
        OutputListModel outputs;
        outputs.setOutputs({OutputFile::primary(script)});
        QCOMPARE(outputs.data(outputs.index(0), OutputListModel::NameRole).toString(), shown);
    }

    // A file whose name is not UTF-8 (Latin-1, dropped as a file manager drops it: its bytes
    // percent-encoded) is named by those bytes in every sentence the window says of it and of what
    // was made from it, as the list and the command line name it; dragged out, an output is handed
    // over as the file itself, by its bytes, never as the alias it is opened through here.
    void namesThatAreNotUtf8InBannersAndDrags() {
        QTemporaryDir dir;
        const QByteArray folder = QFile::encodeName(dir.path());
        // Unlinks by raw bytes, because the removal done by QTemporaryDir works with QString
        // paths, which cannot spell a lone \xe9 byte. Being declared after the folder, the guard
        // runs before the folder's destructor and leaves it empty.
        const auto cleanup = qScopeGuard([&] {
            for (const char* name : {"/cr\xe9pe.txt", "/cr\xe9pe (checksums).txt"})
                ::unlink(QByteArray(folder + name).constData());
            removeAliases();
        });
        // The byte E9 on its own is é in Latin-1 and is not valid UTF-8. The escape ends at the p
        // because p is not a hex digit; a letter from a to f in its place would be read as part of
        // the escape.
        const QByteArray input = folder + "/cr\xe9pe.txt";
        writeFile(pathFromNative(input), "crepe");
        // text.hash-files is a real operation, so this test uses the shared registry and has to
        // fill it before the window is built on it.
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        Window w(OperationRegistry::shared());
        AppController& c = *w.controller;
        QSignalSpy taken(&c, &AppController::intakeFinished);
        // Percent-encoding turns the byte into %E9 and leaves the slashes as they are. Building
        // the URL from a QString path would have to go through text and could lose the byte.
        c.ingest({QUrl::fromEncoded("file://" + input.toPercentEncoding("/"))});
        QVERIFY(taken.wait(kEventually));
        QCOMPARE(c.files()->data(c.files()->index(0), FileListModel::NameRole).toString(),
                 QStringLiteral("cr\\xe9pe.txt"));
        QCOMPARE(words::noSettings(QStringLiteral("Inspect"), c.inputPaths()),
                 QStringLiteral("Inspect has no settings. Run starts it on cr\\xe9pe.txt."));
        QCOMPARE(words::previewOf(c.inputPaths().first()),
                 QStringLiteral("Preview of cr\\xe9pe.txt. Double-click to open."));

        c.requestRun(QStringLiteral("text.hash-files"));
        QVERIFY(c.isConfiguring());
        c.runConfigured();
        w.waitForRun();
        QCOMPARE(w.lastBanner(), QStringLiteral("Created cr\\xe9pe (checksums).txt"));
        QCOMPARE(w.lastStyle(), BannerStyle::success);
        const QByteArray output = folder + "/cr\xe9pe (checksums).txt";
        OutputListModel& outputs = *c.outputs();
        QCOMPARE(outputs.count(), 1);
        const QModelIndex row = outputs.index(0);
        QCOMPARE(outputs.data(row, OutputListModel::NameRole).toString(),
                 QStringLiteral("cr\\xe9pe (checksums).txt"));
        const QString opened = outputs.data(row, OutputListModel::PathRole).toString();
        // The path a view opens is an alias that a QString can hold. nativeFromPath has to lead
        // back from it to the real bytes on disk.
        QCOMPARE(nativeFromPath(opened), output);
        // The drag's URL: the output's own path, every byte of it, read back as a file manager
        // reads a drop (and as Qt itself reads it: a name that is no text keeps its escapes).
        const QUrl handed = outputs.data(row, OutputListModel::UrlRole).toUrl();
        QVERIFY(handed.isLocalFile());
        QVERIFY(handed.host().isEmpty());
        // The fully encoded path is plain ASCII, so toLatin1 loses nothing, and undoing the
        // percent escapes gives back the bytes for an exact comparison.
        QCOMPARE(QByteArray::fromPercentEncoding(handed.path(QUrl::FullyEncoded).toLatin1()), output);
        // The same URL after a trip through its text form and a second parse. If toString decoded
        // the escape to something other than the byte, the comparison would fail here.
        QCOMPARE(QByteArray::fromPercentEncoding(QUrl(handed.toString()).path(QUrl::FullyEncoded).toLatin1()),
                 output);
        // A name that is UTF-8 is handed over as Qt hands any file.
        outputs.setOutputs({OutputFile::primary(dir.filePath(QStringLiteral("na\u00efve #1 %20.txt")))});
        QCOMPARE(outputs.data(outputs.index(0), OutputListModel::UrlRole).toUrl(),
                 QUrl::fromLocalFile(dir.filePath(QStringLiteral("na\u00efve #1 %20.txt"))));

        // An editor's save, named and placed by the same bytes.
        c.editorCompleted({QUrl::fromLocalFile(opened)});
        QCOMPARE(w.lastBanner(), QStringLiteral("Saved cr\\xe9pe (checksums).txt."));
        // editorSaved gives the full path in its banner, while editorCompleted gives the file name
        // alone. Both have to escape the byte in the same way.
        c.editorSaved({QUrl::fromLocalFile(opened)});
        QCOMPARE(w.lastBanner(),
                 QStringLiteral("Saved ") + dir.path() + QStringLiteral("/cr\\xe9pe (checksums).txt."));
    }

    // ---- the window's requests and outcomes

    void requestsAndOutcomes() {
        Window w(m_registry);
        AppController& c = *w.controller;
        const QString a = file("a.txt"), b = file("b.txt");

        // No files: a text tool opens its editor; anything else asks for files.
        c.requestRun(QStringLiteral("test.text"));
        QVERIFY(c.isEditing());
        QCOMPARE(c.editingTitle(), QStringLiteral("Base64"));
        c.editorCompleted({});  // an editor finishing with nothing: closed, no banner, no outputs
        QVERIFY(!c.isEditing());
        QVERIFY(w.banners.banners().isEmpty());
        c.requestRun(QStringLiteral("test.make"));
        QCOMPARE(w.lastBanner(), QStringLiteral("Drop some files first."));
        QCOMPARE(w.lastStyle(), BannerStyle::warning);

        w.ingest({a, b});
        QCOMPARE(c.files()->count(), 2);
        QCOMPARE(c.fileCountText(), QStringLiteral("2 FILES"));

        c.requestRun(QStringLiteral("test.pdf-only"));
        // The refusal names the file that does not fit; with two text files listed, that is the
        // first one, a.txt.
        QCOMPARE(w.lastBanner(), QStringLiteral("PDF Only can't run on these files. a.txt isn't a PDF."));

        // One finished run: the operation's id and the banner style, banner text and number of
        // outputs that have to remain afterwards.
        struct Case {
            const char* id;
            BannerStyle style;
            QString message;
            int outputs;
        };
        // The runs share one window and one file list, so each row also checks what the row before
        // it left behind. An operation that throws and one that reports an error both end in an
        // error banner, while failures of some files are a warning.
        const QList<Case> cases{
            {"test.make", BannerStyle::success, QStringLiteral("Created a.txt-out, b.txt-out"), 2},
            {"test.summary", BannerStyle::success, QStringLiteral("All summed up."), 1},
            {"test.nothing", BannerStyle::success, QStringLiteral("Inspect done."), 0},
            {"test.failures", BannerStyle::warning,
             QStringLiteral("Partial: some files couldn't be processed."), 0},
            {"test.error", BannerStyle::error,
             OperationError::unsupportedInput("Not this one.").userMessage(), 0},
            {"test.throws", BannerStyle::error, QStringLiteral("Crash failed."), 0},
        };
        for (const Case& k : cases) {
            c.requestRun(QString::fromLatin1(k.id));
            // The run has to be visible as running as soon as requestRun returns. waitForRun
            // depends on that too, because it returns at once when nothing seems to run.
            QVERIFY2(c.isRunning(), k.id);
            w.waitForRun();
            QCOMPARE(w.lastBanner(), k.message);
            QCOMPARE(w.lastStyle(), k.style);
            // Outputs are replaced and not added up: two after test.make, one after test.summary,
            // and none after test.nothing although the list was not empty before.
            QCOMPARE(c.outputs()->count(), k.outputs);
            QVERIFY(!c.isRunning());
            QVERIFY(c.statusText().isEmpty());
            QVERIFY(!c.progressMirror());
        }
    }

    void runStateDuringARun() {
        Window w(m_registry);
        AppController& c = *w.controller;
        w.ingest({file("s.txt")});
        c.requestRun(QStringLiteral("test.slow"));
        QVERIFY(c.isRunning());
        QCOMPARE(c.runningOperationName(), QStringLiteral("Slow"));
        QVERIFY(c.progressMirror());
        QCOMPARE(c.activeContext()->runProgress()->totalUnitCount(), 1);
        // The text is picked up by a poll and not pushed by the operation, so it is not there yet
        // when requestRun returns and has to be waited for.
        QTRY_COMPARE_WITH_TIMEOUT(c.statusText(), QStringLiteral("Working on it"),
                                  kEventually);  // the 120 ms poll

        c.requestRun(QStringLiteral("test.make"));  // refused, not queued
        QCOMPARE(w.lastBanner(), QStringLiteral("Wait for the current operation to finish."));

        // New files during a run are taken and clear the outputs; the run goes on.
        w.ingest({file("t.txt")});
        // Intake is not blocked by a run: the second file joins the first one right away, and the
        // run keeps going on what it was started with.
        QCOMPARE(c.files()->count(), 2);
        QVERIFY(c.isRunning());

        // Clearing and closing ask first: the run's work would be lost. Keep Running changes
        // nothing; Stop cancels the run and empties the list at once.
        QSignalSpy asking(&c, &AppController::askingToStopChanged);
        c.clear();
        QVERIFY(c.isAskingToStop());
        QCOMPARE(c.files()->count(), 2);
        c.keepRunning();
        QVERIFY(!c.isAskingToStop());
        // Asking whether the window may close has an effect of its own: during a run it answers no
        // and opens the question.
        QVERIFY(!c.mayClose());
        QVERIFY(c.isAskingToStop());
        QSignalSpy closing(&c, &AppController::closeConfirmed);
        c.keepRunning();
        QVERIFY(c.isRunning());
        QCOMPARE(closing.count(), 0);
        c.clear();
        c.confirmStop();
        QVERIFY(!c.isAskingToStop());
        // Six changes, opened and closed three times: by clear and keepRunning, by mayClose and
        // keepRunning, and by clear and confirmStop. A repeated signal without a change would
        // raise the count.
        QCOMPARE(asking.count(), 6);
        // Checked before waiting, because the list has to be empty at once and not when the
        // cancelled operation gets around to stopping.
        QCOMPARE(c.files()->count(), 0);
        w.waitForRun();
        QCOMPARE(w.lastBanner(), QStringLiteral("Cancelled."));
        QCOMPARE(w.lastStyle(), BannerStyle::info);
        QVERIFY(!c.isRunning());
        QVERIFY(c.statusText().isEmpty());
        QCOMPARE(c.outputs()->count(), 0);
    }

    // A question left open when the run ends by itself is withdrawn; Stop to quit closes at once.
    void stopQuestionFollowsTheRun() {
        Window w(m_registry);
        AppController& c = *w.controller;
        w.ingest({file("q.txt")});
        c.requestRun(QStringLiteral("test.slow"));
        QVERIFY(!c.mayClose());
        // Ends the run without answering the question that mayClose has just opened, so the
        // withdrawal checked below comes from the end of the run alone.
        c.cancelRun();
        w.waitForRun();
        QVERIFY(!c.isAskingToStop());
        QVERIFY(c.mayClose());

        c.requestRun(QStringLiteral("test.slow"));
        QVERIFY(!c.mayClose());
        bool closedWhileRunning = false;
        // Calls mayClose from inside the signal, while the cancelled run is still winding down. It
        // has to say yes there, or a window that closes in response would be refused and ask
        // again.
        connect(&c, &AppController::closeConfirmed, &c, [&] { closedWhileRunning = c.mayClose(); });
        c.confirmStop();
        QVERIFY(closedWhileRunning);
        // Stopping in order to close leaves the file in the list. After clear, the same
        // confirmStop also empties it, so the controller has to remember which request opened the
        // question.
        QCOMPARE(c.files()->count(), 1);
        // Lets the cancelled run end while the window and its controller still exist.
        w.waitForRun();
    }

    // Info and success leave after the six seconds every banner is posted with; warnings and
    // errors stay, however long, until the list or the operation they are about changes or they
    // are dismissed.
    void bannersLeaveWhenTheyNoLongerApply() {
        // Collects what the banner center schedules, so the test decides when time passes. It is
        // declared before the window because the scheduler holds a reference to it.
        QList<std::pair<std::chrono::milliseconds, std::function<void()>>> timers;
        Window w(m_registry,
                 [&timers](std::chrono::milliseconds delay, QObject*, std::function<void()> action) {
                     timers.append({delay, std::move(action)});
                 });
        AppController& c = *w.controller;
        auto shown = [&w] {
            QStringList messages;
            for (const Banner& b : w.banners.banners()) messages.append(b.message);
            return messages;
        };
        auto runToEnd = [&](const char* id) {
            c.requestRun(QString::fromLatin1(id));
            w.waitForRun();
        };
        auto fireTimers = [&timers] {
            // The list is emptied before the actions are called, so no action runs twice, and one
            // that schedules another timer adds to the fresh list without disturbing this loop.
            for (const auto& [delay, action] : std::exchange(timers, {})) {
                QCOMPARE(delay, std::chrono::milliseconds(6000));
                action();
            }
        };
        const QString error = OperationError::unsupportedInput("Not this one.").userMessage();

        w.ingest({file("e.txt")});
        runToEnd("test.make");
        runToEnd("test.error");
        QCOMPARE(shown(), QStringList({QStringLiteral("Created e.txt-out"), error}));
        // Two banners are up but one timer was asked for: the error banner did not schedule its
        // own removal.
        QCOMPARE(timers.size(), 1);
        fireTimers();  // only the success banner had a timer
        QCOMPARE(shown(), QStringList{error});
        // The error has outlived the timers; emptying the list it was about is what removes it.
        c.clear();
        QVERIFY(shown().isEmpty());

        // Another operation, or a new run, retires what the last one said.
        w.ingest({file("f.txt")});
        runToEnd("test.failures");
        QCOMPARE(shown(), QStringList{QStringLiteral("Partial: some files couldn't be processed.")});
        // Opening another operation's panel is enough to retire the warning; nothing has been run
        // yet.
        c.requestRun(QStringLiteral("test.stamp"));
        QVERIFY(shown().isEmpty());
        c.cancelConfig();
        runToEnd("test.error");
        runToEnd("test.throws");
        QCOMPARE(shown(), QStringList{QStringLiteral("Crash failed.")});

        // A run refused by its panel keeps its error beside the panel it brought back; new files
        // retire it, and a dismissed one is gone.
        c.requestRun(QStringLiteral("test.stamp"));
        // An empty label is what the stamp operation refuses. It is set on the live configuration
        // object, just as the panel's text field would do it.
        c.configuringConfig()->setProperty("label", QString());
        c.runConfigured();
        w.waitForRun();
        QVERIFY(c.isConfiguring());
        QCOMPARE(shown().size(), 1);
        QVERIFY(shown().first().endsWith(QStringLiteral("Type a label.")));
        w.ingest({file("g.txt")});
        QVERIFY(shown().isEmpty());
        // The list now holds f.txt and g.txt, and the refusal names the first of them.
        c.requestRun(QStringLiteral("test.pdf-only"));
        QCOMPARE(shown(),
                 QStringList{QStringLiteral("PDF Only can't run on these files. f.txt isn't a PDF.")});
        w.banners.dismiss(w.banners.banners().first().id);
        QVERIFY(shown().isEmpty());
        // Fires whatever has been scheduled since the last call. Each delay is checked again, and
        // an action whose banner is already gone has to do nothing.
        fireTimers();
    }

    void configurationPanelFlow() {
        Window w(m_registry);
        AppController& c = *w.controller;
        w.ingest({file("c.txt")});
        c.requestRun(QStringLiteral("test.stamp"));
        QVERIFY(c.isConfiguring());
        QVERIFY(!c.isRunning());
        QCOMPARE(c.configuringTitle(), QStringLiteral("Stamp & Seal"));
        QCOMPARE(c.configuringViewUrl(), QUrl(QStringLiteral("qrc:/ZintuTest/StampConfigView.qml")));

        // Cancel drops the edit with the configuration.
        c.configuringConfig()->setProperty("label", QStringLiteral("lost"));
        c.cancelConfig();
        QVERIFY(!c.isConfiguring());

        // An edit made before Run is what the run uses.
        c.requestRun(QStringLiteral("test.stamp"));
        QCOMPARE(c.configuringConfig()->property("label").toString(), QStringLiteral("default"));
        c.configuringConfig()->setProperty("label", QStringLiteral("twice"));
        c.runConfigured();
        QVERIFY(!c.isConfiguring());
        QVERIFY(c.isRunning());
        w.waitForRun();
        QCOMPARE(w.lastBanner(), QStringLiteral("Stamped twice."));

        // A refused run brings the panel back with what was typed, for another try.
        c.requestRun(QStringLiteral("test.stamp"));
        // Keeps the pointer so that the check after the refusal can compare identity. The panel
        // has to get the very same object back, not a new one with equal values, for the typed
        // text to survive.
        QObject* typed = c.configuringConfig();
        typed->setProperty("label", QString());
        c.runConfigured();
        w.waitForRun();
        QVERIFY(w.lastBanner().endsWith(QStringLiteral("Type a label.")));
        QVERIFY(c.isConfiguring());
        QCOMPARE(c.configuringConfig(), typed);
        c.cancelConfig();

        // New files close an open panel; so does removing a file.
        c.requestRun(QStringLiteral("test.stamp"));
        w.ingest({file("d.txt")});
        QVERIFY(!c.isConfiguring());
        c.requestRun(QStringLiteral("test.stamp"));
        // removeFile takes the file's id as text without the braces that QUuid writes by default.
        c.removeFile(c.droppedFiles().first().id.toString(QUuid::WithoutBraces));
        QVERIFY(!c.isConfiguring());
        // Two files were listed, c.txt and d.txt, and the first was removed, so one remains.
        QCOMPARE(c.files()->count(), 1);
    }

    void intakeAndRemoval() {
        Window w(m_registry);
        AppController& c = *w.controller;
        const QString a = file("same.txt");
        w.ingest({a});
        w.ingest({a});  // listed twice, as two entries
        QCOMPARE(c.files()->count(), 2);
        // The same path gives two entries with separate ids, so removing one of them leaves the
        // other in place.
        QVERIFY(c.droppedFiles()[0].id != c.droppedFiles()[1].id);

        // An empty folder and unreadable items change nothing; the unreadable ones are named.
        QDir(m_dir.path()).mkpath("empty");
        w.ingest({m_dir.filePath("empty")});
        QCOMPARE(w.lastBanner(), QStringLiteral("Nothing to ingest."));
        // The empty folder adds nothing to the message; the missing file is named along with its
        // reason.
        w.ingest({m_dir.filePath("empty"), m_dir.filePath("missing.txt")});
        QCOMPARE(w.lastBanner(), QStringLiteral("Nothing to ingest. missing.txt: No such file."));
        QCOMPARE(c.files()->count(), 2);
        // Taken in with the rest, a missing item is still named.
        w.ingest({a, m_dir.filePath("gone.txt")});
        QCOMPARE(w.lastBanner(), QStringLiteral("gone.txt: No such file."));
        QCOMPARE(c.files()->count(), 3);
        // Takes the third copy off again, so the counts further down start from two files.
        c.removeFile(c.droppedFiles().last().id.toString(QUuid::WithoutBraces));

        // Intakes apply in the order they were asked for, whatever order their walks end in.
        QDir(m_dir.path()).mkpath("big/inner");
        // Numbers padded to three digits make the order by name equal the order by number, so
        // f000.txt is known to come first.
        for (int i = 0; i < 300; ++i)
            writeFile(m_dir.filePath(QStringLiteral("big/inner/f%1.txt").arg(i, 3, 10, QChar(u'0'))), "x");
        QSignalSpy done(&c, &AppController::intakeFinished);
        // The large folder is asked for first and takes longer to walk than the single file behind
        // it, which gives the second intake the chance to finish early and be applied out of turn.
        c.ingest({QUrl::fromLocalFile(m_dir.filePath("big"))});
        c.ingest({QUrl::fromLocalFile(file("last.txt"))});
        // This wait may return after the first of the two intakes, so the line below goes on until
        // the controller has none left.
        QVERIFY(done.wait(kEventually));
        QTRY_VERIFY_WITH_TIMEOUT(!c.isIngesting(), kEventually);
        // The two entries already listed, the 300 from the folder and the one file: 303. The
        // folder's files begin at index 2, and last.txt has to be at the end even if its walk
        // ended first.
        QCOMPARE(c.files()->count(), 2 + 300 + 1);
        QCOMPARE(c.droppedFiles()[2].fileName(), QStringLiteral("f000.txt"));
        QCOMPARE(c.droppedFiles().last().fileName(), QStringLiteral("last.txt"));

        // Removing the last file empties the outputs.
        c.clear();
        w.ingest({a});
        c.requestRun(QStringLiteral("test.make"));
        w.waitForRun();
        QCOMPARE(c.outputs()->count(), 1);
        // Removes the single listed file by its id and not through clear, so the outputs have to
        // be emptied by the removal itself.
        c.removeFile(c.droppedFiles().first().id.toString(QUuid::WithoutBraces));
        QCOMPARE(c.outputs()->count(), 0);
    }

    // A folder holding a document package lists the package as one row, not its text and pictures.
    void packageInADroppedFolderIsOneRow() {
        Window w(m_registry);
        AppController& c = *w.controller;
        // The .rtfd folder is a document package, a directory that users see as one file. The text
        // and the picture in it are the items a plain walk would list as separate rows.
        file("letters/Letter.rtfd/TXT.rtf", "{\\rtf1 Hello}");
        file("letters/Letter.rtfd/picture.png");
        file("letters/z.txt");
        w.ingest({m_dir.filePath("letters")});
        QStringList rows;
        for (int i = 0; i < c.files()->count(); ++i)
            rows.append(c.files()->data(c.files()->index(i), FileListModel::NameRole).toString());
        QCOMPARE(rows, (QStringList{"Letter.rtfd", "z.txt"}));
        // The package row stands for the directory itself, so an operation receives the folder and
        // not a file from inside it.
        QVERIFY(c.droppedFiles().first().isDirectory);
    }

    void runRequestsFromOutside() {
        Window w(m_registry);
        AppController& c = *w.controller;
        w.ingest({file("old.txt")});
        // One spy serves all three requests. Each wait looks for a signal beyond those already
        // counted, so earlier ones do not satisfy it.
        QSignalSpy done(&c, &AppController::intakeFinished);
        // The files are taken in even though the operation is unknown, and they replace the list:
        // old.txt is gone and new.txt is the single entry.
        c.handleRunRequest(QStringLiteral("no.such"), {QUrl::fromLocalFile(file("new.txt"))});
        QVERIFY(done.wait(kEventually));
        QCOMPARE(w.lastBanner(), QStringLiteral("Zintu doesn't have that operation."));
        QCOMPARE(c.files()->count(), 1);
        QCOMPARE(c.droppedFiles().first().fileName(), QStringLiteral("new.txt"));

        // The operation exists but its file does not, so the message is about the file and no
        // panel is opened.
        c.handleRunRequest(QStringLiteral("test.make"), {QUrl::fromLocalFile(m_dir.filePath("nowhere"))});
        QVERIFY(done.wait(kEventually));
        QCOMPARE(w.lastBanner(), QStringLiteral("Nothing to open. nowhere: No such file."));

        // A link never runs by itself: the operation waits in the panel, nothing is written, until Run.
        c.handleRunRequest(QStringLiteral("test.make"), {QUrl::fromLocalFile(file("r.txt"))});
        QVERIFY(done.wait(kEventually));
        QVERIFY(c.isConfiguring());
        QVERIFY(!c.isRunning());
        QCOMPARE(c.configuringTitle(), m_registry.byID(QStringLiteral("test.make"))->title());
        // Holds just because no test before this one runs test.make on r.txt; the folder is
        // shared, and an output left there earlier would make the check fail.
        QVERIFY(!QFileInfo::exists(m_dir.filePath("r.txt-out")));
        c.runConfigured();
        w.waitForRun();
        QCOMPARE(w.lastBanner(), QStringLiteral("Created r.txt-out"));
    }

    void outputFolderChosenAndReset() {
        Window w(m_registry);
        AppController& c = *w.controller;
        QCOMPARE(c.outputDestinationLabel(), QStringLiteral("Next to original files"));
        QVERIFY(!c.hasSavedOutputFolder());
        QDir(m_dir.path()).mkpath("Exports");
        c.chooseOutputFolder();
        QVERIFY(c.showOutputFolderPicker());
        // Choosing the folder closes the picker as well. The label and the banner use the folder's
        // name, not its whole path.
        c.outputFolderChosen(QUrl::fromLocalFile(m_dir.filePath("Exports")));
        QVERIFY(!c.showOutputFolderPicker());
        QCOMPARE(c.outputDestinationLabel(), QStringLiteral("Exports"));
        QCOMPARE(w.lastBanner(), QStringLiteral("Outputs will save to Exports."));
        QVERIFY(c.hasSavedOutputFolder());

        // A run writes into the chosen folder.
        w.ingest({file("o.txt")});
        // The slow operation is used because the context has to be inspected while the run is
        // still active. It is then cancelled, since no output is needed.
        c.requestRun(QStringLiteral("test.slow"));
        QCOMPARE(c.activeContext()->outputDirectory(), m_dir.filePath("Exports"));
        c.cancelRun();
        w.waitForRun();

        c.resetOutputFolder();
        QCOMPARE(c.outputDestinationLabel(), QStringLiteral("Next to original files"));
        QCOMPARE(w.lastBanner(), QStringLiteral("Outputs will save next to original files."));
        QVERIFY(!c.hasSavedOutputFolder());
    }

    void editorCompletion() {
        Window w(m_registry);
        AppController& c = *w.controller;
        c.requestRun(QStringLiteral("test.text"));
        QVERIFY(c.isEditing());
        // Neither path exists, and none has to: listing the outputs and naming them in the banner
        // does not read the files. With two of them, the banner names the first.
        c.editorCompleted({QUrl::fromLocalFile("/x/Saved Thing.txt"), QUrl::fromLocalFile("/x/b.txt")});
        QVERIFY(!c.isEditing());
        QCOMPARE(c.outputs()->count(), 2);
        QCOMPARE(w.lastBanner(), QStringLiteral("Saved Saved Thing.txt."));
    }

    // A save reports to the editor that started it: after Cancel it lists its file and leaves the
    // editor opened since alone; a failure is posted whatever is open.
    void lateSaveClosesOnlyItsOwnEditor() {
        Window w(m_registry);
        AppController& c = *w.controller;
        // The fake editor keeps the callbacks of every opening in a static list, so anything left
        // from another test has to go before the sizes are checked.
        KeptEditor::opened.clear();
        c.requestRun(QStringLiteral("test.kept-editor"));
        QCOMPARE(KeptEditor::opened.size(), 1);
        // Copied while the first editor is open and used after it is cancelled, just as a slow
        // save would hold on to them.
        const EditorCallbacks first = KeptEditor::opened.first();
        c.cancelEditing();
        QVERIFY(!c.isEditing());
        c.requestRun(QStringLiteral("test.kept-editor"));
        QCOMPARE(KeptEditor::opened.size(), 2);
        const EditorCallbacks second = KeptEditor::opened.last();
        // The controller can tell a late report from a current one by this id, so reusing it would
        // let the first save close the second editor.
        QVERIFY(first.editorId != second.editorId);

        // Reports may come from a worker thread.
        QThread* worker =
            QThread::create([&] { first.complete({QStringLiteral("/x/Report (signed).pdf")}); });
        worker->start();
        // Blocks this thread until the worker ends. The report therefore has to be queued and not
        // waited for by the worker, or both threads would hang; its effect appears once the event
        // loop runs in the check below.
        worker->wait();
        delete worker;
        QTRY_COMPARE_WITH_TIMEOUT(c.outputs()->count(), 1, kEventually);
        QVERIFY(c.isEditing());
        // The banner says where the file went, and shows it there.
        QCOMPARE(w.lastBanner(), QStringLiteral("Saved /x/Report (signed).pdf."));
        QCOMPARE(w.banners.banners().last().actionText, QStringLiteral("Show in Folder"));

        // Reported by the editor that is open: the error is shown and the editor stays, so the
        // user can try again. The successful report afterwards is what closes it.
        second.fail(QStringLiteral("Couldn't save the signed PDF."));
        QTRY_COMPARE_WITH_TIMEOUT(w.lastBanner(), QStringLiteral("Couldn't save the signed PDF."),
                                  kEventually);
        QCOMPARE(w.lastStyle(), BannerStyle::error);
        QVERIFY(c.isEditing());
        second.complete({QStringLiteral("/x/Report (signed) (1).pdf")});
        QTRY_VERIFY_WITH_TIMEOUT(!c.isEditing(), kEventually);
    }

    // ---- paste and scans

    void deliveriesNeverReplace() {
        QTemporaryDir folder;
        const QDateTime moment(QDate(2025, 3, 7), QTime(14, 5, 9));
        // The time uses dots where a clock would show colons, and the hour, minute and second are
        // padded to two digits, so the names also sort by time.
        QCOMPARE(deliveryStamp(moment), QStringLiteral("2025-03-07 at 14.05.09"));
        QImage red(4, 4, QImage::Format_RGB32);
        red.fill(Qt::red);

        // Three photos, the second unreadable: indices 0 and 2 are written, 1 is skipped.
        const QStringList first = saveScanDelivery(std::nullopt, {red, QImage(), red}, moment, folder.path());
        // The unreadable image is left out without renumbering the rest: the third picture keeps
        // its index and is named "(2)", and there is no "(1)" in this delivery.
        QCOMPARE(first.size(), 2);
        QCOMPARE(QFileInfo(first[0]).fileName(), QStringLiteral("Scan 2025-03-07 at 14.05.09.png"));
        QCOMPARE(QFileInfo(first[1]).fileName(), QStringLiteral("Scan 2025-03-07 at 14.05.09 (2).png"));
        QVERIFY(!(QFileInfo(first[0]).permissions() &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther)));

        // The same second again: new names, the first files untouched.
        const QByteArray before = sha256(first[0]);
        const QStringList second = saveScanDelivery(std::nullopt, {red}, moment, folder.path());
        // The picture has index 0 and would be named without a suffix, but that name is taken. It
        // gets the first free number, which is the "(1)" left open by the skipped image.
        QCOMPARE(QFileInfo(second[0]).fileName(), QStringLiteral("Scan 2025-03-07 at 14.05.09 (1).png"));
        QCOMPARE(sha256(first[0]), before);

        // PDF data wins over images and is written unchanged.
        const QStringList pdf = saveScanDelivery(QByteArray("%PDF-1.4 data"), {red}, moment, folder.path());
        QCOMPARE(pdf.size(), 1);
        QCOMPARE(QFileInfo(pdf[0]).fileName(), QStringLiteral("Scan 2025-03-07 at 14.05.09.pdf"));
        QFile f(pdf[0]);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("%PDF-1.4 data"));

        // Nothing readable and no PDF data: the result is an empty list, and callers see failure
        // by that alone.
        QVERIFY(saveScanDelivery(std::nullopt, {QImage()}, moment, folder.path()).isEmpty());
        // A missing target folder is not created; the delivery fails with an empty list as well.
        QVERIFY(saveScanDelivery(std::nullopt, {red}, moment, folder.filePath("no/such/folder")).isEmpty());
    }

    void pasteFilesAndImages() {
        Window w(m_registry);
        AppController& c = *w.controller;
        QClipboard* clipboard = QGuiApplication::clipboard();

        // Text only: nothing happens, no banner.
        clipboard->setText(QStringLiteral("just words"));
        // Returning without an intake means there is no signal to wait for, so the checks can
        // follow directly.
        c.paste();
        QCOMPARE(c.files()->count(), 0);
        QVERIFY(w.banners.banners().isEmpty());

        // Files win over an image.
        auto* mime = new QMimeData;
        mime->setUrls({QUrl::fromLocalFile(file("p.txt"))});
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::blue);
        mime->setImageData(image);
        // The clipboard takes ownership of the mime data, so it must not be deleted here.
        clipboard->setMimeData(mime);
        QSignalSpy done(&c, &AppController::intakeFinished);
        c.paste();
        QVERIFY(done.wait(kEventually));
        QCOMPARE(c.droppedFiles().last().fileName(), QStringLiteral("p.txt"));

        // An image becomes "Pasted <stamp>.png" in the private pasted folder.
        clipboard->setImage(image);
        c.paste();
        QVERIFY(done.wait(kEventually));
        const InputFile pasted = c.droppedFiles().last();
        // The time of pasting is not under the test's control, so the name is checked by its
        // shape. The optional number covers a name that was already taken in the same second.
        QVERIFY2(QRegularExpression(
                     QStringLiteral(
                         "^Pasted \\d{4}-\\d\\d-\\d\\d at \\d\\d\\.\\d\\d\\.\\d\\d( \\(\\d+\\))?\\.png$"))
                     .match(pasted.fileName())
                     .hasMatch(),
                 qPrintable(pasted.fileName()));
        QVERIFY(pasted.path().startsWith(qEnvironmentVariable("XDG_RUNTIME_DIR")));
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(pasted.path()).constData(), &st), 0);
        // The mask drops the file type bits. What remains has to be read and write for the owner
        // alone, whatever the umask of the machine is.
        QCOMPARE(st.st_mode & 0777, 0600u);
        QCOMPARE(QImage(pasted.path()).size(), QSize(8, 6));
    }

    // What is made from a pasted picture goes to Documents, not beside the picture in the private
    // folder that the start-up sweep empties of what is a day old: after the sweep the picture is
    // gone and what was made from it is still there. The banner says where it went.
    void pastedPicturesResultOutlivesTheSweep() {
        const QByteArray home = qgetenv("HOME");
        const auto restore = qScopeGuard([&] { qputenv("HOME", home); });
        // Sends the Documents folder into the test's own folder, so the run does not write into
        // the real home. The guard above puts the old value back even when a check ends the test
        // early.
        qputenv("HOME", QFile::encodeName(m_dir.filePath("home")));
        OperationRegistry registry;
        registry.add<IdentityCopyOperation>();
        Window w(registry);
        AppController& c = *w.controller;
        QImage image(8, 6, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        QSignalSpy done(&c, &AppController::intakeFinished);
        c.ingestPastedImages({image});
        QVERIFY(done.wait(kEventually));
        const QString pasted = c.droppedFiles().first().path();
        // Makes sure the picture really is in a place the sweep covers. Otherwise its later
        // survival and removal would say nothing about the hold.
        QVERIFY(isSweptByZintu(pasted));

        c.requestRun(QStringLiteral("stub.identity"));
        w.waitForRun();
        // Built from the pasted file's own name, since the time in it is not known beforehand:
        // "Pasted X.png" has to give "Pasted X (copy).png" in Documents.
        const QString output =
            m_dir.filePath("home/Documents/") + OutputNaming::stem(pasted) + QStringLiteral(" (copy).png");
        QCOMPARE(c.outputs()->paths(), QStringList{output});
        QCOMPARE(w.lastBanner(), QStringLiteral("Created ") + QFileInfo(output).fileName() +
                                     QStringLiteral(". Saved in Documents."));
        QCOMPARE(w.banners.banners().last().actionText, words::showInFolder());

        // A day and more later.
        const QDateTime old = QDateTime::currentDateTime().addDays(-2);
        // Both files are made two days old. If just the picture were old, the output might survive
        // because of its age and not because of where it is.
        for (const QString& path : {pasted, output}) {
            QFile f(path);
            // setFileTime works on an open file, so the file is opened first; ReadWrite leaves the
            // content as it is, where WriteOnly would empty it.
            QVERIFY(f.open(QIODevice::ReadWrite) && f.setFileTime(old, QFileDevice::FileModificationTime));
        }
        // While the window lists the picture, the sweep of another run passes it over; once it is
        // off the list, the sweep takes it.
        sweepStaleTemporaries();
        QVERIFY(QFileInfo::exists(pasted));
        c.clear();
        // At least one and not exactly one, because the sweep may find other old entries in the
        // private folder. The picture itself is checked on the next line.
        QVERIFY(sweepStaleTemporaries() >= 1);
        QVERIFY(!QFileInfo::exists(pasted));
        QCOMPARE(QImage(output).size(), QSize(8, 6));
    }

    // A file listed from a named folder of the private folder keeps the entry the sweep would take
    // whole (a run's folder of standard input), and the hold ends with the window. A file that is
    // gone by the time it is read is said to have been removed.
    void listedFilesOutliveTheSweep() {
        const QString root = temporaryRoot();
        const QString runFolder =
            temporaryFolder(QStringLiteral("Zintu Intents")) + QStringLiteral("/run-held");
        const QString held = runFolder + QStringLiteral("/in.txt");
        const QString loose = temporaryFolder(QStringLiteral("Zintu Pasted")) + QStringLiteral("/loose.txt");
        writeFile(held, "kept");
        writeFile(loose, "swept");
        // Two levels below the root is what the sweep removes as a unit, so the file in.txt maps
        // to its run folder. Holding just the file's own path would not protect it when the folder
        // around it is taken.
        QCOMPARE(sweptEntryOf(held, root), runFolder);
        // Paths under a hidden folder of the root, and paths outside the root, belong to no swept
        // entry and give an empty string.
        QCOMPARE(sweptEntryOf(root + QStringLiteral("/.hidden/a/b"), root), QString());
        QCOMPARE(sweptEntryOf(m_dir.filePath("a.txt"), root), QString());
        {
            // The inner scope sets the lifetime of the hold: when the window is destroyed at the
            // closing brace, the run folder becomes sweepable again.
            Window w(m_registry);
            w.ingest({held});
            // With 0 as the age, files written a moment ago are old enough. The loose file goes
            // while the held one stays, so the hold is the difference between them.
            QVERIFY(sweepStaleTemporaries(0) >= 1);
            QVERIFY(!QFileInfo::exists(loose));
            QVERIFY(QFileInfo::exists(held));
        }
        QVERIFY(sweepStaleTemporaries(0) >= 1);
        QVERIFY(!QFileInfo::exists(runFolder));
        // No reason is passed in, so the sentence about the removal has to come from finding that
        // the file no longer exists.
        const OperationError gone = OperationError::readFailed(QUrl::fromLocalFile(held), {});
        QCOMPARE(gone.userMessage(), QStringLiteral("Couldn't read in.txt \u2014 it was removed."));
    }

    void pasteKeyOnlyOutsideTextEditing() {
        // With Ctrl held, the key's text is the control character 0x16 and not "v", so the check
        // cannot go by the text alone.
        QKeyEvent ctrlV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier, QStringLiteral("\x16"));
        QKeyEvent ctrlShiftV(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier,
                             QStringLiteral("V"));
        QKeyEvent plainV(QEvent::KeyPress, Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
        QVERIFY(PasteMonitor::isPasteKey(ctrlV));
        QVERIFY(PasteMonitor::isPasteKey(ctrlShiftV));
        QVERIFY(!PasteMonitor::isPasteKey(plainV));
    }

    void initialWindowSide() {
        // The 1440-wide screen gives one pixel more than the 560 of the smaller one, and the
        // largest screen gives 700, so the side grows with the screen.
        QCOMPARE(zintu::initialWindowSide(QRect(0, 0, 1440, 875)), 561);
        QCOMPARE(zintu::initialWindowSide(QRect(0, 0, 1024, 700)), 560);
        QCOMPARE(zintu::initialWindowSide(QRect(0, 0, 2560, 1415)), 700);
    }

    // The first window keeps its size where it fits and never reaches past the screen's free area.
    void windowFitsTheScreen_data() {
        QTest::addColumn<QSize>("wanted");
        QTest::addColumn<QSize>("available");
        QTest::addColumn<QSize>("fitted");
        // Three sizes per row: the one wanted, the free area of the screen, and the one expected
        // back. The minimum is the same for the whole table and is set in the test below.
        QTest::newRow("fits") << QSize(580, 580) << QSize(1920, 1040) << QSize(580, 580);
        // The sides are handled separately: the height is cut from 580 to 510 while the width,
        // which fits, stays at 580.
        QTest::newRow("1080p at 2x") << QSize(580, 580) << QSize(960, 510) << QSize(580, 510);
        // The free area is smaller than the minimum of 560 × 420, and the free area wins.
        QTest::newRow("smaller than the minimum") << QSize(580, 580) << QSize(500, 380) << QSize(500, 380);
        QTest::newRow("wanted below the minimum") << QSize(300, 300) << QSize(1920, 1040) << QSize(560, 420);
    }
    void windowFitsTheScreen() {
        QFETCH(QSize, wanted);
        QFETCH(QSize, available);
        QFETCH(QSize, fitted);
        // Each side comes out as the wanted length, raised to the minimum and then cut to the free
        // area. The other order would push a 560-wide window past the edge of a 500-wide screen.
        QCOMPARE(fittedWindowSize(wanted, QSize(560, 420), available), fitted);
    }

    // With nothing on the desktop to open a file or show a folder, the window says so: no
    // launcher at all, xdg-open finding no application (its exit status 3) or not starting. There
    // is no session bus here (main), so showing falls back to opening the folder.
    void desktopFailuresAreShown() {
        QTemporaryDir bin;
        const QByteArray path = qgetenv("PATH");
        const auto restore = qScopeGuard([&] { qputenv("PATH", path); });
        // PATH now holds one empty folder, so no launcher of the machine can be found. The scripts
        // written later name their interpreter by its full path and therefore still start.
        qputenv("PATH", QFile::encodeName(bin.path()));
        const QString report = file("desktop/report.pdf");
        const QString notes = file("desktop/notes.txt");
        const QString noApplication =
            "Couldn't open " + report + QString::fromUtf8(" — no application is set up to open it.");
        const QString noFileManager =
            "Couldn't show " + report + QString::fromUtf8(" in its folder — no file manager is set up.");
        const QString noFileManagerForTwo =
            "Couldn't show " + report +
            QString::fromUtf8(" and 1 more in their folder — no file manager is set up.");

        Window w(m_registry);
        // Waits for exactly one error banner and dismisses it, so the next step starts from none
        // and cannot pass on an old message.
        const auto expectBanner = [&](const QString& message) {
            QTRY_COMPARE_WITH_TIMEOUT(w.banners.banners().size(), 1, kEventually);
            QCOMPARE(w.lastBanner(), message);
            QCOMPARE(w.lastStyle(), BannerStyle::error);
            w.banners.dismiss(w.banners.banners().last().id);
        };
        w.controller->openFile(report);
        expectBanner(noApplication);
        // A failed check inside expectBanner returns from the lambda alone. Without this line the
        // test would go on with a stale banner on show and report further failures that only
        // follow from the first.
        if (QTest::currentTestFailed()) return;
        w.controller->revealInFolder({report});
        expectBanner(noFileManager);
        if (QTest::currentTestFailed()) return;

        const QString launcher = bin.filePath("xdg-open");
        writeFile(launcher, "#!/bin/sh\nexit 3\n");
        // A new file is not executable, and the launcher would be passed over. The later rewrites
        // of the same file count on this permission staying in place.
        QVERIFY(QFile::setPermissions(launcher, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        w.controller->openFile(report);
        expectBanner(noApplication);
        if (QTest::currentTestFailed()) return;
        // Two files are given but the first is named and the other counted, hence "and 1 more" in
        // the expected text.
        w.controller->revealInFolder({report, notes});
        expectBanner(noFileManagerForTwo);
        if (QTest::currentTestFailed()) return;

        // One that cannot even start.
        writeFile(launcher, "#!/nonexistent/sh\n");
        // The file is executable but its interpreter does not exist, so starting it fails before
        // any exit status. The user is told the same as for status 3.
        w.controller->openFile(report);
        expectBanner(noApplication);
        if (QTest::currentTestFailed()) return;

        // A launcher that takes the request: nothing to say; it was handed the absolute path.
        writeFile(launcher, "#!/bin/sh\nprintf '%s' \"$1\" > \"$0.got\"\n");
        QObject context;
        // The optional separates "no answer yet" from an answer with an empty text, which is how
        // success is reported. A plain string could not tell the two apart.
        std::optional<QString> failure;
        openWithDefaultApplication(report, &context, [&](const QString& text) { failure = text; });
        QTRY_VERIFY_WITH_TIMEOUT(failure.has_value(), kEventually);
        QCOMPARE(*failure, QString());
        // The script writes its first argument next to itself. printf with '%s' adds no line
        // break, so the content can be compared with the path as it is.
        QFile got(launcher + ".got");
        QVERIFY(got.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(got.readAll()), report);
    }

    void springSettles() {
        QCOMPARE(WindowStyle::springValue(0), 0.0);
        QCOMPARE(WindowStyle::springValue(1), 1.0);
        // Just before the end the curve is already within 0.002 of its target, so ending on
        // exactly 1.0 causes no visible jump.
        QVERIFY(std::abs(WindowStyle::springValue(0.999) - 1.0) < 0.002);
        // Damping 0.85 overshoots a little, never much.
        double peak = 0;
        for (int i = 0; i <= 100; ++i) peak = std::max(peak, WindowStyle::springValue(i / 100.0));
        // For a damping of 0.85 theory gives an overshoot of exp(-π × 0.85 / √(1 - 0.85²)), about
        // 0.6 percent, which lies inside these bounds. A peak of 1.0 or less would mean that the
        // spring no longer overshoots.
        QVERIFY(peak > 1.0 && peak < 1.01);
    }

    void motionSettingsFollowTheEnvironment() {
        const QByteArray motion = qgetenv("ZINTU_REDUCE_MOTION");
        const QByteArray transparency = qgetenv("ZINTU_REDUCE_TRANSPARENCY");
        qputenv("ZINTU_REDUCE_MOTION", "1");
        qputenv("ZINTU_REDUCE_TRANSPARENCY", "1");
        {
            // A new object is made after the variables are set, and another one after they change,
            // so the test does not require an existing style to notice a change.
            WindowStyle style;
            QVERIFY(style.reduceMotion());
            QVERIFY(style.reduceTransparency());
            // Reduced motion turns a duration into zero, so views can use the same call without a
            // branch of their own.
            QCOMPARE(style.duration(0.18), 0);
        }
        qputenv("ZINTU_REDUCE_MOTION", "0");
        qputenv("ZINTU_REDUCE_TRANSPARENCY", "0");
        {
            WindowStyle style;
            QVERIFY(!style.reduceMotion());
            QVERIFY(!style.reduceTransparency());
            // A spring of response r settles in about 1.29 r.
            QCOMPARE(style.duration(0.18), int(std::lround(0.18 * WindowStyle::settleFactor() * 1000)));
            // A duration in whole milliseconds: 0.18 × 1.29 × 1000 is about 232. The bounds catch
            // a wrong settle factor, which the comparison above cannot, because it uses the same
            // factor on both sides.
            QVERIFY(style.duration(0.18) > 200 && style.duration(0.18) < 260);
        }
        qputenv("ZINTU_REDUCE_MOTION", motion);
        qputenv("ZINTU_REDUCE_TRANSPARENCY", transparency);
    }

    // ---- preview

    void previewDecodesBoundedAndOriented() {
        // 6000 × 4000: a picture of at most 1600 pixels, the stored size in the header.
        const QString jpeg = m_dir.filePath("big.jpg");
        // The bracketed part is vips' own syntax for save options, here a JPEG quality of 40, and
        // does not become part of the file name. Three bands make it a colour picture.
        mustRun("vips", {"black", jpeg + "[Q=40]", "6000", "4000", "--bands", "3"});
        auto big = loadThumbnail(jpeg);
        QVERIFY(big);
        QCOMPARE(big->pixelSize, QSizeF(6000, 4000));
        // The long side is brought from 6000 to 1600, and the short side follows: 4000 × 1600 /
        // 6000 = 1066.7, rounded to 1067.
        QCOMPARE(big->image.size(), QSize(1600, 1067));
        QCOMPARE(pixelSizeText(big->pixelSize), QString::fromUtf8("6000 × 4000"));

        // A quarter-turn orientation tag: shown upright, header as stored.
        const QString tagged = m_dir.filePath("turned.jpg");
        mustRun("vips", {"black", tagged, "400", "100"});
        // Orientation 6 says the stored picture has to be turned a quarter clockwise to be
        // upright. The pixels themselves stay 400 × 100.
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation Short 6", tagged});
        auto turned = loadThumbnail(tagged);
        QVERIFY(turned);
        // The two sizes differ on purpose: the header reports the stored 400 × 100, while the
        // decoded picture is upright at 100 × 400.
        QCOMPARE(turned->pixelSize, QSizeF(400, 100));
        QCOMPARE(turned->image.size(), QSize(100, 400));

        // A small picture is decoded as it is (the view scales it up); alpha survives.
        QImage small(64, 64, QImage::Format_ARGB32);
        // Fully transparent pixels, so a loader that flattens the picture or drops the alpha
        // channel fails the last check on it.
        small.fill(Qt::transparent);
        QVERIFY(small.save(m_dir.filePath("small.png")));
        auto smallLoaded = loadThumbnail(m_dir.filePath("small.png"));
        QVERIFY(smallLoaded);
        QCOMPARE(smallLoaded->image.size(), QSize(64, 64));
        QVERIFY(smallLoaded->image.hasAlphaChannel());

        // Not an image, or nothing there: none.
        QVERIFY(!loadThumbnail(file("fake.png", "not an image at all")));
        QVERIFY(!loadThumbnail(m_dir.filePath("missing.png")));
        // A name that looks like libvips' option syntax is only a name.
        QVERIFY(QFile::copy(m_dir.filePath("small.png"), m_dir.filePath("odd.png[shrink=2]")));
        // Read as an option, "[shrink=2]" would halve the picture to 32 × 32 or look for a file
        // named odd.png, which does not exist. A result of 64 × 64 shows the name was taken
        // literally.
        auto odd = loadThumbnail(m_dir.filePath("odd.png[shrink=2]"));
        QVERIFY(odd);
        QCOMPARE(odd->image.size(), QSize(64, 64));
    }

    // ---- words

    void phrasesTakeTheirNamesAndNumbers_data() {
        // The phrases are produced while the table is being filled, so each row can call a
        // different function and the test itself just compares two strings.
        QTest::addColumn<QString>("phrase");
        QTest::addColumn<QString>("expected");
        QTest::newRow("preview names the file")
            << words::previewOf("/home/me/Pictures/cat.png") << "Preview of cat.png. Double-click to open.";
        QTest::newRow("preview of a bare name")
            << words::previewOf("cat.png") << "Preview of cat.png. Double-click to open.";
        // The fraction is cut and not rounded, so "100 percent" is not announced before the work
        // is complete: 0.999 gives 99.
        QTest::newRow("percent is cut") << words::percentComplete(0.999) << "99 percent complete";
        QTest::newRow("percent at the start") << words::percentComplete(0) << "0 percent complete";
        QTest::newRow("percent at the end") << words::percentComplete(1) << "100 percent complete";
        QTest::newRow("file count") << words::droppedFiles(3) << "Dropped files, 3 items";
        QTest::newRow("reveal button") << words::showInFolderFor("a.pdf") << "Show in Folder: a.pdf";
        QTest::newRow("tooltip") << words::clickToPreview()
                                 << QString::fromUtf8("Click to preview · double-click to open");
        QTest::newRow("drop zone")
            << words::dropZoneHelp()
            << "Opens the file picker when activated. You can also drop files from Files.";
    }
    void phrasesTakeTheirNamesAndNumbers() {
        QFETCH(QString, phrase);
        QFETCH(QString, expected);
        QCOMPARE(phrase, expected);
    }

    // ---- icons

    void everySymbolInUseResolves() {
        familyCatalog(zintuFamilyFolder());
        registerAllOperations();
        // Loads the font from its file at 24 pixels instead of asking for it by family name, which
        // could silently give a substitute with other glyphs.
        QRawFont font(
            QStringLiteral(
                "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
            24);
        QVERIFY(font.isValid());
        // Gathers names from the real operations, the fake ones and the list written out below.
        // That list is kept by hand, so a symbol newly drawn by a view has to be added to it to be
        // checked.
        QStringList used;
        for (const OperationType* op : OperationRegistry::shared().operations())
            used.append(op->metadata.icon);
        for (const OperationType* op : m_registry.operations()) used.append(op->metadata.icon);
        // The names the views draw.
        used << "folder"
             << "trash"
             << "xmark"
             << "doc"
             << "doc.richtext"
             << "photo"
             << "film"
             << "music.note"
             << "doc.zipper"
             << "doc.text"
             << "arrow.down.document"
             << "arrow.down.doc"
             << "wand.and.stars"
             << "magnifyingglass"
             << "questionmark.circle"
             << "info.circle.fill"
             << "checkmark.circle.fill"
             << "exclamationmark.triangle.fill"
             << "xmark.octagon.fill"
             << "ellipsis.circle"
             << "arrow.uturn.backward"
             << "hourglass";
        // Two checks that complete each other: the names in use have to be in the catalogue, and
        // the catalogue's entries have to point at characters the font really has. Either one
        // alone would still allow an icon to show up blank.
        for (const QString& name : used)
            QVERIFY2(IconCatalog::contains(name), qPrintable(name + " has no glyph"));
        for (const QString& name : IconCatalog::symbolNames())
            QVERIFY2(font.supportsCharacter(uint(IconCatalog::codepoint(name))),
                     qPrintable(name + " is not in the font"));
    }

private:
    // Makes an operation type with just enough metadata to be listed, sorted and matched in the
    // palette tests; nothing that could run is filled in. Those tests keep the results in static
    // variables, because the palette works with pointers to them.
    static OperationType makeType(const QString& id, const QString& title, const QStringList& keywords) {
        OperationType t;
        // Which operations are applicable is passed to paletteEntries as a set of ids, so the
        // accepted inputs given here play no part in the expected order.
        t.metadata = {.id = id,
                      .title = title,
                      .icon = QStringLiteral("doc"),
                      .keywords = keywords,
                      .accepts = {.maximum = 0}};  // at least one input and at most none: never
        return t;
    }
};

int main(int argc, char** argv) {
    // No session bus: the file manager's D-Bus service is out of reach, whatever the machine has.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zintu-test-bus");
    // The bus variable has to be set before this call, because the connection is made with the
    // value found at first use and changing it later would have no effect on it.
    return runDesktopTest<WindowTest>(argc, argv);
}

#include "tst_window.moc"
