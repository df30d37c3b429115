/*
 * Runs the watermark, page number, flatten and annotation removal operations on PDFs built on the
 * spot, then judges the written files with outside tools. Fixtures start as plain text pages and
 * are edited through qpdf to get odd page boxes, form fields or annotations. Each result is read
 * back through helpers that turn pdftotext's word boxes, qpdf's uncompressed output or a folder
 * listing into values that can be compared. Expected boxes are written in PDF user space and
 * flipped before they meet pdftotext's top-down coordinates. Each test works in its own temporary
 * folder, so listings taken before and after a run show exactly what it left behind.
 */
#include "EmojiPictures.h"
#include "FamilyViews.h"
#include "OperationRuns.h"
#include "PdfFixtures.h"
#include "operations/pdf/PDFFlattenOperations.h"
#include "operations/pdf/PDFPageNumbersOperation.h"
#include "operations/pdf/PDFWatermarkOperation.h"
#include "pdfengine/PdfDocument.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"

#include <qpdf/QPDFPageObjectHelper.hh>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include "QuickTestTools.h"

#include <set>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The one output of a run that must succeed.
template <class T>
QString outputOf(const QString& path, OperationConfig* config = nullptr) {
    // One input must give one output and no failure. This throws because QCOMPARE returns without
    // a value and so cannot be used in a function that returns a string. The first failure's
    // message is logged beforehand, since the exception's own text doesn't say what went wrong.
    const OperationResult result = runOperation<T>({path}, config);
    if (!result.failures.isEmpty()) qWarning() << result.failures.first().message;
    if (result.outputs.size() != 1 || !result.failures.isEmpty()) throw std::runtime_error("the run failed");
    return result.outputs.first().path();
}

// One word pdftotext found, with its box in pdftotext's terms: points from the top-left corner of
// the page's crop box, y growing downward.
struct Word {
    // Counts from 1, as the page tags are counted in wordsOf.
    int page = 0;
    QString text;
    QRectF box;
};

// Reads pdftotext's XHTML as a flat run of page and word tags. Words carry no page number of their
// own, so each belongs to the last page tag passed.
QList<Word> wordsOf(const QString& path) {
    const QString xhtml = pdftotext(path, {QStringLiteral("-bbox")});
    // The first alternative matches only the start of a page tag and leaves the five captures
    // empty. The second captures the four edges and then the text, which is kept as it stands in
    // the XHTML, without decoding entities.
    static const QRegularExpression token(
        QStringLiteral("<page |<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
                       "yMax=\"([-0-9.]+)\">([^<]*)</word>"));
    QList<Word> words;
    int page = 0;
    for (const QRegularExpressionMatch& match : token.globalMatch(xhtml)) {
        if (match.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        // pdftotext gives two opposite corners, not a corner and a size, so the rectangle is built
        // from two points.
        const double x0 = match.captured(1).toDouble(), y0 = match.captured(2).toDouble();
        words.append(
            {page, match.captured(5),
             QRectF(QPointF(x0, y0), QPointF(match.captured(3).toDouble(), match.captured(4).toDouble()))});
    }
    return words;
}

// The text of one page's words, joined by blanks, and the box around all of them.
std::pair<QString, QRectF> pageWords(const QList<Word>& words, int page, const QStringList& skip = {}) {
    QStringList texts;
    QRectF box;
    for (const Word& word : words) {
        // Skipping goes by exact word: passing "Body" removes the fixture's own text and leaves
        // what was stamped. If no word remains, the result is an empty string and a null box.
        if (word.page != page || skip.contains(word.text)) continue;
        texts.append(word.text);
        box = box.isNull() ? word.box : box.united(word.box);
    }
    return {texts.join(u' '), box};
}

// A box in PDF user space (y up) as pdftotext measures it on a page whose crop box is `page`.
QRectF topDown(const QRectF& box, const QRectF& page) {
    // The top edge in PDF terms, y plus height, becomes the distance down from the page's top. For
    // the box (100, 545.2, 400, 76.8) on the page (100, 50, 400, 600) that is 650 - 545.2 - 76.8 =
    // 28, and x becomes 0.
    return {box.x() - page.x(), page.y() + page.height() - box.y() - box.height(), box.width(), box.height()};
}

// Allows half a point on each side, so rounding in the measured edges does not fail a test.
bool inside(const QRectF& inner, const QRectF& outer) {
    return outer.adjusted(-0.5, -0.5, 0.5, 0.5).contains(inner);
}

// A fixture whose pages have these media boxes (x, y, width, height), each with "Body" text.
QString makeBoxedPdf(const QString& path, const QList<QRectF>& boxes) {
    QStringList texts;
    // One text per box, which gives the plain fixture as many pages as there are boxes to hand out
    // below.
    for (qsizetype i = 0; i < boxes.size(); ++i) texts.append(QStringLiteral("Body"));
    const QString plain =
        makeTextPdf(path + QStringLiteral(".plain.pdf"), texts, QPageSize(QPageSize::Letter));
    // The plain file stays in the same folder under its longer name, so folder listings must be
    // taken after the fixtures are made.
    editPdf(plain, path, [&](QPDF& pdf) {
        const std::vector<QPDFObjectHandle> pages = pdf.getAllPages();
        for (size_t i = 0; i < pages.size(); ++i) {
            const QRectF& b = boxes[qsizetype(i)];
            // A handle refers to the object and is not a copy of it, so changing this one changes
            // the page in the document. For the box (100, 50, 400, 600) the matrix below shifts by
            // 100 and 50 + 600 - 792 = -142. It goes first in the page and is not wrapped in q and
            // Q, so a stamp that inherited it would land outside its expected box.
            QPDFObjectHandle page = pages[i];
            // The content moves with the box, so its text stays on the page.
            QPDFPageObjectHelper(page).addPageContents(
                QPDFObjectHandle::newStream(&pdf, "1 0 0 1 " + std::to_string(b.x()) + ' ' +
                                                      std::to_string(b.y() + b.height() - 792) + " cm\n"),
                true);
            // A PDF rectangle holds two corners, so the width and height are added to the origin.
            page.replaceKey("/MediaBox", QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(
                                             b.x(), b.y(), b.x() + b.width(), b.y() + b.height())));
        }
    });
    return path;
}

// Page one of a Letter text page with annotations added from their PDF source (each gets /P).
QString makeAnnotatedPdf(const QString& path, const QList<QByteArray>& annotations,
                         const QByteArray& acroForm = {}) {
    const QString plain = makeTextPdf(path + QStringLiteral(".plain.pdf"), {QStringLiteral("Body text")},
                                      QPageSize(QPageSize::Letter));
    editPdf(plain, path, [&](QPDF& pdf) {
        // Only the first page gets annotations; the fixture has just the one.
        QPDFObjectHandle page = pdf.getAllPages().front();
        QPDFObjectHandle annots = QPDFObjectHandle::newArray();
        QPDFObjectHandle fields = QPDFObjectHandle::newArray();
        for (const QByteArray& source : annotations) {
            // Made indirect so that a widget can be listed in both the page's /Annots and the
            // form's /Fields as one and the same object.
            QPDFObjectHandle annotation =
                pdf.makeIndirectObject(QPDFObjectHandle::parse(source.toStdString()));
            // The page reference can't be written in the annotation's source text, because the
            // page's object number isn't known there.
            annotation.replaceKey("/P", page);
            annots.appendItem(annotation);
            // A widget here is field and annotation in one dictionary, so the same object also
            // serves as a form field. Links, notes and shapes stay out of the form.
            if (annotation.getKey("/Subtype").isNameAndEquals("/Widget")) fields.appendItem(annotation);
        }
        page.replaceKey("/Annots", annots);
        // Without form source the document gets no /AcroForm, even if widgets were passed. /Fields
        // is filled in here, so the source must not rely on a list of its own.
        if (!acroForm.isEmpty()) {
            QPDFObjectHandle form = QPDFObjectHandle::parse(acroForm.toStdString());
            form.replaceKey("/Fields", fields);
            pdf.getRoot().replaceKey("/AcroForm", pdf.makeIndirectObject(form));
        }
    });
    return path;
}

// Defines the /Helv font that the default appearance strings of the text fields name. The fields
// come without appearances, and /NeedAppearances says that they have to be generated from the
// values.
const QByteArray kFormDefaults =
    "<< /NeedAppearances true /DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv << /Type /Font /Subtype /Type1 "
    "/BaseFont /Helvetica /Encoding /WinAnsiEncoding >> >> >> >>";

// The value is pasted in as PDF source and must bring its own delimiters, as in "(Ada Lovelace)"
// or a hex string in angle brackets. The name is put between parentheses here, so it is passed
// bare. The rect is four numbers: left, bottom, right, top.
QByteArray textField(const QByteArray& name, const QByteArray& value, const QByteArray& rect) {
    return "<< /Type /Annot /Subtype /Widget /FT /Tx /F 4 /T (" + name + ") /V " + value + " /Rect [" + rect +
           "] /DA (/Helv 12 Tf 0 g) >>";
}

// The document's structure as qpdf writes it uncompressed: what keys are left anywhere.
QByteArray qdfOf(const QString& path) {
    // Object streams are turned off so that dictionaries appear as plain text. Otherwise a key
    // such as /Annots could sit in a compressed stream, and a byte search would wrongly report it
    // gone.
    return mustRun(
        QStringLiteral("qpdf"),
        {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, QStringLiteral("-")});
}

// Hidden files are included so that a leftover temporary file with a leading dot shows up too.
// QDir sorts by name, which lets two listings be compared directly.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

// How many different stamp forms the pages of `path` use.
size_t distinctStamps(const QString& path) {
    QPDF pdf;
    pdf.processFile(QFile::encodeName(path).constData());
    // Forms are told apart by object number, not by resource name: three pages that point to one
    // form add a single entry, even if their names for it differ.
    std::set<QPDFObjGen> forms;
    for (QPDFObjectHandle page : pdf.getAllPages()) {
        QPDFObjectHandle xobjects = page.getKey("/Resources").getKey("/XObject");
        for (const std::string& key : xobjects.getKeys()) {
            // Searching backwards from position 0 can match only at the start, so this is a test
            // for the prefix.
            if (key.rfind("/ZStamp", 0) == 0) forms.insert(xobjects.getKey(key).getObjGen());
        }
    }
    return forms.size();
}

// A configuration view bound to `config`, outside any window.
std::unique_ptr<QQuickItem> makeView(QQmlEngine& engine, const QUrl& url, QObject* config) {
    // The view gets its configuration as an initial property, so bindings see it from their first
    // evaluation. The configuration stays the caller's and has to outlive the view.
    QQmlComponent component(&engine, url);
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("config"), QVariant::fromValue(config)},
                                               {QStringLiteral("inputs"), QStringList()}})));
    // Creation yields null when the QML doesn't load; the component's error text gives the reason,
    // which the caller's check for null would not show.
    if (!view) qWarning() << component.errorString();
    return view;
}

}  // namespace

// Each private slot is one test, and Qt Test calls the slot of the same name ending in _data first
// to fill its rows.
class PdfStampTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Must come before any Quick Controls are loaded, since the style is picked once. Qt Test runs
    // this slot ahead of the tests, so the views get the same style on every platform.
    void initTestCase() { qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion"); }

    // ---- watermark ----

    void watermarkBox_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QList<QRectF>>("pages");
        QTest::addColumn<QList<QRectF>>("boxes");
        // One page starts at the origin and one does not, so a box that ignored the page's own
        // offset would fail on the second.
        const QRectF letter(0, 0, 612, 792);
        const QRectF moved(100, 50, 400, 600);
        using P = PDFWatermarkConfig::Position;
        // Centred by height: (792 - 76.8) / 2 = 357.6 on Letter, and 50 + (600 - 76.8) / 2 = 311.6
        // on the moved page. The box spans the full page width.
        QTest::newRow("center") << int(P::center) << QList<QRectF>{letter, moved}
                                << QList<QRectF>{{0, 357.6, 612, 76.8}, {100, 311.6, 400, 76.8}};
        // The box ends 28 points below the top edge: 792 - 28 - 76.8 = 687.2, and 650 - 28 - 76.8
        // = 545.2 on the moved page, whose top is at 50 + 600.
        QTest::newRow("top") << int(P::top) << QList<QRectF>{letter, moved}
                             << QList<QRectF>{{0, 687.2, 612, 76.8}, {100, 545.2, 400, 76.8}};
        // The box starts 28 points above the page's lower edge, so at 28 on Letter and at 50 + 28
        // = 78 on the moved page.
        QTest::newRow("bottom") << int(P::bottom) << QList<QRectF>{letter, moved}
                                << QList<QRectF>{{0, 28, 612, 76.8}, {100, 78, 400, 76.8}};
    }

    // The stamp is real text in an embedded font, inside the box computed from each page's own
    // media box, over content that still extracts, in a file qpdf finds sound.
    void watermarkBox() {
        QFETCH(int, position);
        QFETCH(QList<QRectF>, pages);
        QFETCH(QList<QRectF>, boxes);
        QTemporaryDir dir;
        const QString input = makeBoxedPdf(dir.filePath(QStringLiteral("report.pdf")), pages);
        PDFWatermarkConfig config;
        config.position = PDFWatermarkConfig::Position(position);
        for (qsizetype i = 0; i < pages.size(); ++i) {
            // Checking the computed box first separates a wrong calculation from a stamp drawn in
            // the wrong place. QRectF compares approximately, so decimals such as 357.6 need not
            // match to the last bit.
            QCOMPARE(PDFWatermarkConfig::boxFor(pages[i], 48, config.position), boxes[i]);
        }
        const QString output = outputOf<PDFWatermarkOperation>(input, &config);
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("report (watermarked).pdf"));
        QCOMPARE(qpdfCheck(output), 0);
        const QList<Word> words = wordsOf(output);
        for (int page = 1; page <= pages.size(); ++page) {
            // Without "Body" only the stamp's words are left. The expected word is the
            // configuration's default, as this test sets no text.
            const auto [text, box] = pageWords(words, page, {QStringLiteral("Body")});
            QCOMPARE(text, QStringLiteral("CONFIDENTIAL"));
            // The page number counts from 1 and the lists from 0.
            const QRectF expected = topDown(boxes[page - 1], pages[page - 1]);
            QVERIFY2(inside(box, expected), qPrintable(QStringLiteral("page %1: %2,%3 %4x%5 outside the box")
                                                           .arg(page)
                                                           .arg(box.x())
                                                           .arg(box.y())
                                                           .arg(box.width())
                                                           .arg(box.height())));
            // Each line centred in the box's width.
            QVERIFY(std::abs(box.center().x() - expected.center().x()) < 1);
            // Read again without skipping anything: the stamp must not have replaced the page's
            // own text.
            QVERIFY(pageWords(words, page).first.split(u' ').contains(QStringLiteral("Body")));
        }
        // The font name is not anchored at the start, because an embedded subset carries a tag and
        // a plus sign in front of it.
        const QString fonts = QString::fromUtf8(mustRun(QStringLiteral("pdffonts"), {output}));
        QVERIFY2(fonts.contains(QRegularExpression(QStringLiteral("DejaVuSans-Bold\\s.*\\syes\\s"))),
                 qPrintable(fonts));
    }

    // Any script stays text that extracts as it was typed; white space around the text goes,
    // line breaks inside it stay; an empty text refuses every file before opening it.
    void watermarkText() {
        // Every run is set in a face that has its script's shaping rules: Qt says nothing.
        QTest::failOnWarning(QRegularExpression(QStringLiteral("OpenType support missing")));
        QTemporaryDir dir;
        const QString input = makeTextPdf(dir.filePath(QStringLiteral("memo.pdf")),
                                          {QStringLiteral("Inhalt")}, QPageSize(QPageSize::A4));
        PDFWatermarkConfig config;
        config.text = QStringLiteral("  Vertraulich Конфиденциально \n");
        const QString output = outputOf<PDFWatermarkOperation>(input, &config);
        // simplified() folds line breaks and runs of blanks into one blank, so this compares the
        // words and their order, not the layout.
        QCOMPARE(pdftotext(output).simplified(), QStringLiteral("Inhalt Vertraulich Конфиденциально"));
        QCOMPARE(qpdfCheck(output), 0);

        // Shaped clusters and characters beyond the first 65,536 come back whole and in order; a
        // character that no installed font has refuses the file.
        config.text = QString::fromUtf8("प्रति कि 𐌷𐌰𐌹𐌻𐍃");
        // The vowel sign in the second word is drawn left of its consonant but typed after it, so
        // text extracted in drawing order would differ. The Gothic letters take two UTF-16 units
        // each in a QString, and a split pair would come back broken.
        QCOMPARE(pdftotext(outputOf<PDFWatermarkOperation>(input, &config)).simplified(),
                 QString::fromUtf8("Inhalt प्रति कि 𐌷𐌰𐌹𐌻𐍃"));
        // Arabic letters, not the presentation forms of their glyphs; an emoji drawn in colour.
        config.text = QString::fromUtf8("مرحبا 👍🏽");
        const QString greeting = outputOf<PDFWatermarkOperation>(input, &config);
        QVERIFY(pdftotext(greeting).contains(QString::fromUtf8("مرحبا")));
        // Extracted text can't show whether the emoji was drawn in colour, so this looks at the
        // colour on the rendered page.
        QVERIFY(pageInk(greeting).coloured > 100);
        // An emoji's picture keeps to the room its line gives it, over none of the letters beside it.
        config.text = QString::fromUtf8("Smile 😀thumbs");
        const QStringList faults = emojiPictureFaults(outputOf<PDFWatermarkOperation>(input, &config));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
        // U+0378 is not assigned to a character, which makes it a good choice for one that no
        // installed font has.
        config.text = QString::fromUtf8("Gap \u0378");
        const OperationError noFont = failureOf<PDFWatermarkOperation>({input}, &config);
        QCOMPARE(
            noFont.reason(),
            QString::fromUtf8("No installed font has the character “\u0378” (U+0378), so it can’t be put in "
                              "the PDF."));

        config.text = QStringLiteral("DRAFT\nCOPY");
        const QList<Word> lines = wordsOf(outputOf<PDFWatermarkOperation>(input, &config));
        const auto [text, box] = pageWords(lines, 1, {QStringLiteral("Inhalt")});
        QCOMPARE(text, QStringLiteral("DRAFT COPY"));
        // Joined words read "DRAFT COPY" whether or not the break was kept, so the positions
        // decide. With y growing downward, the last word must start below the end of the one
        // before it, give or take a point. This counts on the stamp's two words being extracted
        // last.
        QVERIFY(lines.last().box.top() > lines[lines.size() - 2].box.bottom() - 1);  // two lines

        config.text = QStringLiteral(" \n\t ");
        // Taken after the earlier runs, whose outputs are in this folder, so the comparison below
        // shows only what the refused run adds.
        const QStringList before = folderEntries(dir.path());
        // Two inputs go in, so the refusal is tested for a batch rather than a single file.
        const OperationError refused = failureOf<PDFWatermarkOperation>({input, input}, &config);
        QCOMPARE(refused.kind(), OperationError::Kind::unsupportedInput);
        QCOMPARE(refused.reason(), QStringLiteral("Enter watermark text."));
        QCOMPARE(folderEntries(dir.path()), before);
    }

    // Pages of one size share one drawn stamp; another size gets its own. A document without
    // pages is written again with nothing stamped.
    void watermarkSharesStamps() {
        QTemporaryDir dir;
        const QString same = makeBoxedPdf(dir.filePath(QStringLiteral("same.pdf")),
                                          {{0, 0, 612, 792}, {0, 0, 612, 792}, {0, 0, 612, 792}});
        QCOMPARE(distinctStamps(outputOf<PDFWatermarkOperation>(same)), size_t(1));
        const QString mixed = makeBoxedPdf(dir.filePath(QStringLiteral("mixed.pdf")),
                                           {{0, 0, 612, 792}, {0, 0, 792, 612}, {0, 0, 612, 792}});
        // The first and third page are the same size and share a form, while the landscape page
        // between them needs its own: two forms for three pages.
        QCOMPARE(distinctStamps(outputOf<PDFWatermarkOperation>(mixed)), size_t(2));

        const QString empty = dir.filePath(QStringLiteral("empty.pdf"));
        // qpdf writes a valid file with no pages, which the text fixtures are not used for.
        mustRun(QStringLiteral("qpdf"), {QStringLiteral("--empty"), empty});
        const QString output = outputOf<PDFWatermarkOperation>(empty);
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("empty (watermarked).pdf"));
        QCOMPARE(qpdfCheck(output), 0);
    }

    // The views edit their configuration: the watermark's view names an empty text in the run's
    // words, the segments choose, and the prefix field is there only for Bates numbers.
    void viewsEditTheConfiguration() {
        // Declared first and therefore destroyed last, after the views made from it. Each
        // configuration is likewise declared before the view that points to it.
        QQmlEngine engine;
        PDFWatermarkConfig watermark;
        const auto watermarkView = makeView(engine, PDFWatermarkOperation::descriptor.view, &watermark);
        QVERIFY(watermarkView);
        QQuickItem* problem = findNamed(watermarkView.get(), QStringLiteral("textProblem"));
        // The default text is not blank, so the message starts out hidden; it must exist already
        // for the change below to mean anything.
        QVERIFY(problem && !problem->property("visible").toBool());
        watermark.text = QStringLiteral(" \n ");
        // Writing the member directly notifies no one, so the signal is sent by hand to make the
        // view's bindings read the text again.
        Q_EMIT watermark.changed();
        // The same words as the refusal in watermarkText, so the view and the run can't drift
        // apart unnoticed.
        QCOMPARE(problem->property("text").toString(), QStringLiteral("Enter watermark text."));
        QVERIFY(problem->property("visible").toBool());
        QQuickItem* top = findText(watermarkView.get(), QStringLiteral("Top"));
        // The view is in no window and can't receive a mouse press, so the button's signal is
        // invoked directly. The call returns false if there is no such signal, which fails the
        // check.
        QVERIFY(top && QMetaObject::invokeMethod(top, "clicked"));
        QCOMPARE(watermark.position, PDFWatermarkConfig::Position::top);

        PDFPageNumbersConfig numbers;
        const auto numbersView = makeView(engine, PDFPageNumbersOperation::descriptor.view, &numbers);
        QVERIFY(numbersView);
        QQuickItem* prefix = findNamed(numbersView.get(), QStringLiteral("batesPrefix"));
        // Hidden at first, because the default format is not Bates; choosing Bates below has to
        // bring it up.
        QVERIFY(prefix && !prefix->property("visible").toBool());
        QQuickItem* bates = findText(numbersView.get(), QStringLiteral("Bates"));
        QVERIFY(bates && QMetaObject::invokeMethod(bates, "clicked"));
        QCOMPARE(numbers.format, PDFPageNumbersConfig::Format::bates);
        QVERIFY(prefix->property("visible").toBool());
        // The segment's label is "Top" followed by a right angle bracket, so the text searched for
        // must match it to the character.
        QQuickItem* topRight = findText(numbersView.get(), QStringLiteral("Top \u27e9"));
        QVERIFY(topRight && QMetaObject::invokeMethod(topRight, "clicked"));
        QCOMPARE(numbers.position, PDFPageNumbersConfig::Position::topRight);
    }

    // ---- page numbers ----

    void pageNumberLabels_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("labels");
        using F = PDFPageNumbersConfig::Format;
        QTest::newRow("defaults") << int(F::ofTotal) << 1 << QString()
                                  << QStringList{"1 / 3", "2 / 3", "3 / 3"};
        // The total is the last number given out, not the page count: three pages starting from 5
        // end at 5 + 3 - 1 = 7.
        QTest::newRow("of total from 5")
            << int(F::ofTotal) << 5 << QString() << QStringList{"5 / 7", "6 / 7", "7 / 7"};
        // Zero is a valid start and is printed as it is.
        QTest::newRow("plain from 0") << int(F::plain) << 0 << QString() << QStringList{"0", "1", "2"};
        QTest::newRow("page") << int(F::page) << 1 << QString() << QStringList{"Page 1", "Page 2", "Page 3"};
        QTest::newRow("bates") << int(F::bates) << 1 << QStringLiteral("DOC")
                               << QStringList{"DOC000001", "DOC000002", "DOC000003"};
        // The number is filled up with zeros to six digits, so 41 becomes 000041.
        QTest::newRow("bates without prefix")
            << int(F::bates) << 41 << QString() << QStringList{"000041", "000042", "000043"};
        // Six digits are a minimum. 999999 + 1 takes seven, and the number is neither cut nor
        // started over.
        QTest::newRow("bates past six digits") << int(F::bates) << 999999 << QStringLiteral("ACME-")
                                               << QStringList{"ACME-999999", "ACME-1000000", "ACME-1000001"};
    }

    void pageNumberLabels() {
        QFETCH(int, format);
        QFETCH(int, start);
        QFETCH(QString, prefix);
        QFETCH(QStringList, labels);
        QTemporaryDir dir;
        const QString input = makeBoxedPdf(dir.filePath(QStringLiteral("report.pdf")),
                                           {{0, 0, 612, 792}, {0, 0, 612, 792}, {0, 0, 612, 792}});
        PDFPageNumbersConfig config;
        config.format = PDFPageNumbersConfig::Format(format);
        config.start = start;
        // Only the Bates rows set the prefix, and one of them sets it to empty. The other rows
        // keep the configuration's own prefix, which must not show in their labels.
        if (config.format == PDFPageNumbersConfig::Format::bates) config.batesPrefix = prefix;
        const QString output = outputOf<PDFPageNumbersOperation>(input, &config);
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("report (numbered).pdf"));
        QCOMPARE(qpdfCheck(output), 0);
        const QList<Word> words = wordsOf(output);
        for (int page = 1; page <= 3; ++page) {
            const auto [text, box] = pageWords(words, page, {QStringLiteral("Body")});
            QCOMPARE(text, labels[page - 1]);
            // bottomCenter on Letter: (176, 28, 260, 16), centred.
            QVERIFY(inside(box, topDown({176, 28, 260, 16}, {0, 0, 612, 792})));
            // The middle of the page, 612 / 2, and also of the box: 176 + 260 / 2 = 306.
            QVERIFY(std::abs(box.center().x() - 306) < 1);
        }
    }

    void pageNumberPositions_data() {
        QTest::addColumn<int>("position");
        QTest::addColumn<QRectF>("page");
        QTest::addColumn<QRectF>("box");
        using P = PDFPageNumbersConfig::Position;
        const QRectF letter(0, 0, 612, 792);
        // Centred across the page: (612 - 260) / 2 = 176, with the box 28 points above the lower
        // edge.
        QTest::newRow("bottom centre") << int(P::bottomCenter) << letter << QRectF(176, 28, 260, 16);
        // The right edge keeps 28 points from the page's: 612 - 28 - 260 = 324.
        QTest::newRow("bottom right") << int(P::bottomRight) << letter << QRectF(324, 28, 260, 16);
        QTest::newRow("bottom left") << int(P::bottomLeft) << letter << QRectF(28, 28, 260, 16);
        // 28 points below the top edge: 792 - 28 - 16 = 748.
        QTest::newRow("top right") << int(P::topRight) << letter << QRectF(324, 748, 260, 16);
        // The page's offset goes into both directions: 50 + 500 - 28 - 260 = 262 across and 100 +
        // 400 - 28 - 16 = 456 up.
        QTest::newRow("top right, moved box")
            << int(P::topRight) << QRectF(50, 100, 500, 400) << QRectF(262, 456, 260, 16);
        // Narrower than 288 points: the box starts left of the page, its right edge 28 inside.
        QTest::newRow("bottom right, narrow")
            << int(P::bottomRight) << QRectF(0, 0, 200, 300) << QRectF(-88, 28, 260, 16);
    }

    // Each label in its box, aligned as its position says.
    void pageNumberPositions() {
        QFETCH(int, position);
        QFETCH(QRectF, page);
        QFETCH(QRectF, box);
        const auto where = PDFPageNumbersConfig::Position(position);
        QCOMPARE(PDFPageNumbersConfig::boxFor(page, where), box);
        QTemporaryDir dir;
        const QString input = makeBoxedPdf(dir.filePath(QStringLiteral("report.pdf")), {page});
        PDFPageNumbersConfig config;
        config.position = where;
        config.format = PDFPageNumbersConfig::Format::page;
        // A start that differs from the page's real number shows that the label comes from the
        // setting.
        config.start = 12;
        const QList<Word> words = wordsOf(outputOf<PDFPageNumbersOperation>(input, &config));
        const auto [text, found] = pageWords(words, 1, {QStringLiteral("Body")});
        QCOMPARE(text, QStringLiteral("Page 12"));
        const QRectF expected = topDown(box, page);
        QVERIFY2(inside(found, expected), qPrintable(QStringLiteral("%1,%2").arg(found.x()).arg(found.y())));
        // The alignment decides which part of the text is compared with the box. At the bottom
        // right of Letter, for example, the text's right edge must be within 2 points of 324 + 260
        // = 584.
        const Qt::Alignment alignment = PDFPageNumbersConfig::alignmentFor(where);
        if (alignment & Qt::AlignLeft) QVERIFY(std::abs(found.left() - expected.left()) < 2);
        if (alignment & Qt::AlignRight) QVERIFY(std::abs(found.right() - expected.right()) < 2);
        if (alignment & Qt::AlignHCenter) QVERIFY(std::abs(found.center().x() - expected.center().x()) < 1);
    }

    // ---- flatten and remove ----

    // Filled fields keep their values as page text, whatever script they are in; a free-text
    // note without an appearance is drawn too; no annotation and no form is left; what the page
    // draws of its own stays, though it is named as the first appearance placed would be.
    void flattenKeepsValues() {
        QTemporaryDir dir;
        const QString input = dir.filePath(QStringLiteral("form.pdf"));
        // None of these annotations has an appearance, so what they show must be generated from /V
        // or /Contents. The city is written as UTF-16 with its byte order mark, since PDF's
        // one-byte text encoding has no Cyrillic.
        const QString annotated = makeAnnotatedPdf(
            dir.filePath(QStringLiteral("annotated.pdf")),
            {textField("name", "(Ada Lovelace)", "72 600 372 630"),
             textField("city", "<FEFF041C043E0441043A04320430>", "72 550 372 580"),  // Москва
             "<< /Type /Annot /Subtype /FreeText /Rect [300 300 560 340] /Contents (Checked by Bob) "
             "/DA (/Helv 14 Tf 0 0 1 rg) >>",
             "<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /A << /S /URI /URI "
             "(https://example.com/) >> >>"},
            kFormDefaults);
        // A second edit adds a drawing that belongs to the page itself, under a resource name that
        // the flattening could want for its own use.
        editPdf(annotated, input, [](QPDF& pdf) {
            QPDFPageObjectHelper page(pdf.getAllPages().front());
            QPDFObjectHandle own = pdf.newStream("BT /F9 12 Tf 72 120 Td (Own drawing) Tj ET");
            own.replaceDict(QPDFObjectHandle::parse(
                "<< /Type /XObject /Subtype /Form /BBox [0 0 612 792] /Resources << /Font << /F9 << /Type "
                "/Font /Subtype /Type1 /BaseFont /Helvetica >> >> >> >>"));
            // Asking for a copy if shared keeps the change to this page's resources. The call that
            // sets /XObject returns the new dictionary, so /Fxo1 goes into that one.
            page.getAttribute("/Resources", true)
                .replaceKeyAndGetNew("/XObject", QPDFObjectHandle::newDictionary())
                .replaceKey("/Fxo1", own);
            // Appended after the page's text, with the graphics state saved and restored around
            // it.
            page.addPageContents(pdf.newStream("q /Fxo1 Do Q"), false);
        });
        // Proves that the link is really in the input; otherwise finding no annotations in the
        // output would say little about links.
        QVERIFY(QString::fromUtf8(mustRun(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), input}))
                    .contains(QStringLiteral("example.com")));
        const QString output = outputOf<PDFFlattenOperation>(input);
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("form (flattened).pdf"));
        QCOMPARE(qpdfCheck(output), 0);
        const QString text = pdftotext(output).simplified();
        QVERIFY2(text.contains(QStringLiteral("Ada Lovelace")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Москва")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("Checked by Bob")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("Body text")));
        QVERIFY2(text.contains(QStringLiteral("Own drawing")), qPrintable(text));
        // Searching the whole file also catches a form or annotation list that is still reachable
        // from somewhere other than the page.
        const QByteArray qdf = qdfOf(output);
        QVERIFY(!qdf.contains("/AcroForm"));
        QVERIFY(!qdf.contains("/Annots"));

        // Watermarking burns the annotations in the same way.
        const QString watermarked = outputOf<PDFWatermarkOperation>(input);
        QVERIFY(pdftotext(watermarked).contains(QStringLiteral("Ada Lovelace")));
        QVERIFY(!qdfOf(watermarked).contains("/Annots"));
    }

    // Remove leaves no field, no link and no annotation, and keeps the page's own text.
    void removeAnnotations() {
        QTemporaryDir dir;
        // The field, link and shape have no appearances. The shape alone would make flattening
        // fail, as failureLeavesNothing shows, but it is no obstacle to removal.
        const QString input =
            makeAnnotatedPdf(dir.filePath(QStringLiteral("notes.pdf")),
                             {textField("name", "(Ada Lovelace)", "72 600 372 630"),
                              "<< /Type /Annot /Subtype /Link /Rect [72 500 200 520] /A << /S /URI /URI "
                              "(https://example.com/) >> >>",
                              "<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] >>"},
                             kFormDefaults);
        const QString output = outputOf<PDFDeleteAnnotationsOperation>(input);
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("notes (clean).pdf"));
        QCOMPARE(qpdfCheck(output), 0);
        const QString urls =
            QString::fromUtf8(mustRun(QStringLiteral("pdfinfo"), {QStringLiteral("-url"), output}));
        QVERIFY2(!urls.contains(QStringLiteral("example.com")), qPrintable(urls));
        const QByteArray qdf = qdfOf(output);
        QVERIFY(!qdf.contains("/AcroForm"));
        QVERIFY(!qdf.contains("/Annots"));
        // A widget dropped from the page but still referenced elsewhere would show up here.
        QVERIFY(!qdf.contains("/Widget"));
        // An exact match, so the field's value must be gone as well and not have been turned into
        // page text.
        QCOMPARE(pdftotext(output).simplified(), QStringLiteral("Body text"));
        // Without annotations there is still a result.
        QCOMPARE(QFileInfo(outputOf<PDFDeleteAnnotationsOperation>(output)).fileName(),
                 QStringLiteral("notes (clean) (clean).pdf"));
    }

    // A file that cannot be flattened without losing what shows fails with nothing written, and
    // so does a cancelled run; the other files of the batch go on.
    void failureLeavesNothing() {
        QTemporaryDir dir;
        // The square has a colour but no appearance to place, so flattening would lose what a
        // viewer shows.
        const QString unflattenable =
            makeAnnotatedPdf(dir.filePath(QStringLiteral("square.pdf")),
                             {"<< /Type /Annot /Subtype /Square /Rect [100 100 200 200] /C [1 0 0] >>"});
        const QString good = makeTextPdf(dir.filePath(QStringLiteral("good.pdf")), {QStringLiteral("Fine")});
        // Both fixtures exist by now, including the plain file behind the annotated one, so only
        // what the runs write can change the listing.
        const QStringList before = folderEntries(dir.path());
        const OperationResult result = runOperation<PDFFlattenOperation>({unflattenable, good});
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().fileName, QStringLiteral("square.pdf"));
        QVERIFY2(result.failures.first().message.contains(QStringLiteral("square annotation on page 1")),
                 qPrintable(result.failures.first().message));
        QCOMPARE(result.outputs.size(), 1);
        // The one new file is the good input's output. It is appended at the end, so the list is
        // sorted to match the order of a folder listing.
        QStringList expected = before + QStringList{QStringLiteral("good (flattened).pdf")};
        expected.sort();
        QCOMPARE(folderEntries(dir.path()), expected);

        // A new baseline that includes the flattened file from the batch above.
        const QStringList withOutput = folderEntries(dir.path());
        for (const OperationType* type :
             {&OperationType::of<PDFWatermarkOperation>(), &OperationType::of<PDFPageNumbersOperation>()}) {
            // Each operation gets its own context, because a cancelled one can't be used to start
            // the next run. Cancelling before the run begins checks that the request is noticed at
            // all.
            OperationContext context(1);
            context.progress().cancel();
            QVERIFY_THROWS_EXCEPTION(CancellationError,
                                     runOperation(*type, inputsFor({good}), nullptr, context));
        }
        QCOMPARE(folderEntries(dir.path()), withOutput);

        // Cancelled while its output is being written: nothing under any name, not even a temporary.
        const QString longer =
            makeBoxedPdf(dir.filePath(QStringLiteral("long.pdf")), QList<QRectF>(40, QRectF(0, 0, 612, 792)));
        // Forty pages give the run several steps, which leaves room to cancel between its start
        // and its end.
        const QStringList beforeLong = folderEntries(dir.path());
        for (const OperationType* type :
             {&OperationType::of<PDFWatermarkOperation>(), &OperationType::of<PDFFlattenOperation>()}) {
            OperationContext context(1);
            // The observer holds the progress weakly, so a callback stored with the progress does
            // not keep it alive.
            const std::weak_ptr<Progress> run = context.progressHandle();
            bool cancelled = false;
            // Cancels at the first sign of progress above zero, when work is already under way.
            // The flag is set before cancel() is called, so a further notification set off by it
            // does not cancel a second time.
            context.progress().observeFraction([run, &cancelled] {
                const std::shared_ptr<Progress> progress = run.lock();
                if (progress && progress->fractionCompleted() > 0 && !cancelled) {
                    cancelled = true;
                    progress->cancel();
                }
            });
            QVERIFY_THROWS_EXCEPTION(CancellationError,
                                     runOperation(*type, inputsFor({longer}), nullptr, context));
            // Shows that the run reported progress and was stopped from the observer; without
            // this, a run cancelled for another reason would pass too.
            QVERIFY(cancelled);
            QCOMPARE(folderEntries(dir.path()), beforeLong);
        }

        // An unreadable file is named as one.
        const QString broken = dir.filePath(QStringLiteral("broken.pdf"));
        // The header is that of a PDF, but no objects or cross-reference table follow, so the file
        // can only be found out by trying to read it.
        writeFile(broken, "%PDF-1.7\nnot really\n");
        const OperationError unreadable = failureOf<PDFPageNumbersOperation>({broken});
        QCOMPARE(unreadable.kind(), OperationError::Kind::readFailed);
        QCOMPARE(unreadable.userMessage(), QStringLiteral("Couldn't read broken.pdf."));
    }
};

// Creates the application object that fonts and QML need before the tests run. The moc file is
// included after it because a class with Q_OBJECT declared in a source file needs its generated
// code in that same file.
QTEST_MAIN(PdfStampTest)
#include "tst_pdf_stamp.moc"
