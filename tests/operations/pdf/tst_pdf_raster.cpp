/*
 * Runs the PDF to images, grayscale and compare operations on small PDFs made on the spot, and
 * checks what they write, what they report and what they leave behind on failure. The helpers at
 * the top make the inputs and measure the results with outside programs (ImageMagick, Poppler's
 * tools, qpdf), so an output isn't judged by the code that produced it. Some tests call an
 * operation in process through runOperation or failureText, others start the zintu program to see
 * its exit code and streams. Tests that write files use a temporary folder of their own, so no
 * test depends on another having run first.
 */
#include "FamilyViews.h"
#include "OperationRuns.h"
#include "PdfFixtures.h"
#include "operations/pdfimaging/PDFCompareOperation.h"
#include "operations/pdfimaging/PDFGrayscaleOperation.h"
#include "operations/pdfimaging/PDFToImagesOperation.h"

#include "framework/OperationError.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include "QuickTestTools.h"

using namespace zintu;
using namespace zintu::testing;

namespace {

// The message a run fails with; a run that succeeds fails the test.
template <class T>
QString failureText(const QStringList& paths, OperationConfig* config = nullptr) {
    return failureOf<T>(paths, config).userMessage();
}

// Everything in a folder but the inputs named.
QStringList filesBeside(const QString& folder, const QStringList& inputs) {
    // Hidden files are listed too, so a half-written temporary file with a leading dot counts as
    // something left behind. Subfolders are not listed.
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& input : inputs) names.removeAll(QFileInfo(input).fileName());
    return names;
}

QSize imageSize(const QString& path) {
    // The tool prints width and height with a space between, such as "1275 1650". A missing part
    // reads as 0, so unusable output gives a wrong size that fails the caller's comparison instead
    // of an index out of range.
    const QStringList wh =
        QString::fromUtf8(
            mustRun(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), path}))
            .split(u' ');
    return {wh.value(0).toInt(), wh.value(1).toInt()};
}

double psnr(const QString& a, const QString& b) {
    // ImageMagick's compare exits with 1 when two images merely differ, so the exit code isn't
    // treated as a failure here. It prints the metric on stderr, and "null:" discards the
    // difference image it would otherwise write.
    const ToolRun run = runTool(QStringLiteral("compare"), {QStringLiteral("-metric"), QStringLiteral("PSNR"),
                                                            a, b, QStringLiteral("null:")});
    const QString text = QString::fromUtf8(run.err).trimmed();
    // Identical images have an infinite PSNR; a large finite number stands for it and passes the
    // callers' threshold of 35.
    if (text.startsWith(QStringLiteral("inf"))) return 1000;
    bool ok = false;
    // Some versions print a second figure in brackets after the first, so only the text before the
    // first space is read. An error message fails to parse here and is thrown with its wording
    // kept.
    const double value = text.section(u' ', 0, 0).toDouble(&ok);
    if (!ok) throw std::runtime_error(QString(QStringLiteral("compare said: ") + text).toStdString());
    return value;
}

// Lines of text on pages of a size, one page per list.
QString makeLinesPdf(const QString& path, const QList<QStringList>& pages,
                     const QPageSize& size = QPageSize(QPageSize::Letter), const QColor& ink = Qt::black) {
    // At 72 dots per inch with no margins, one painter unit is one point measured from the page's
    // top left corner. The resolution and margins must be set before the painter starts, and
    // compareMarksOnlyTheChangedWord relies on these units when it looks for words in points.
    QPdfWriter writer(path);
    writer.setPageSize(size);
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 16));
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0) writer.newPage();
        // The same red box goes on each page whatever its text, giving the raster tests a coloured
        // area far larger than the letters.
        painter.fillRect(QRectF(300, 500, 200, 120), QColor(220, 40, 30));
        painter.setPen(ink);
        // Baselines are 40 points apart starting at 100, so the third line sits at 180. The box
        // begins at 500, which leaves room for ten lines before the text reaches its height.
        for (qsizetype i = 0; i < pages[p].size(); ++i)
            painter.drawText(QPointF(72, 100 + 40 * i), pages[p][i]);
    }
    // Ending the painter completes the PDF on disk, which must happen before a caller hands the
    // path to another program.
    painter.end();
    return path;
}

// Page sizes as a viewer shows them ("612x792"), from pdfinfo.
QStringList shownPageSizes(const QString& path) {
    // Giving a page range makes pdfinfo print size and rotation page by page instead of one size
    // for the document. A last page past the end is cut to the real count, so documents of up to
    // 999 pages are covered.
    const QString info = QString::fromUtf8(mustRun(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("999"), path}));
    QStringList sizes;
    const QRegularExpression sizeLine(QStringLiteral(R"(^Page\s+(\d+) size:\s+([\d.e+]+) x ([\d.e+]+))"));
    const QRegularExpression rotLine(QStringLiteral(R"(^Page\s+(\d+) rot:\s+(\d+))"));
    for (const QString& line : info.split(u'\n')) {
        if (const auto m = sizeLine.match(line); m.hasMatch())
            sizes.append(QString::number(qRound(m.captured(2).toDouble())) + u'x' +
                         QString::number(qRound(m.captured(3).toDouble())));
        // pdfinfo prints a page's rotation after its size, so the last entry in the list belongs
        // to the same page. A quarter turn either way, 90 or 270, leaves 90 modulo 180 and swaps
        // the sides: 612x792 becomes 792x612. A half turn changes nothing.
        if (const auto m = rotLine.match(line); m.hasMatch() && m.captured(2).toInt() % 180 == 90) {
            const QStringList wh = sizes.last().split(u'x');
            sizes.last() = wh[1] + u'x' + wh[0];
        }
    }
    return sizes;
}

// The pages of a PDF rendered by pdftoppm.
QList<QImage> renderedPages(const QString& pdf, int dpi) {
    // The folder and its PNG files vanish when the function returns, so the images are fully
    // loaded into memory before that.
    QTemporaryDir dir;
    mustRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-png"),
                                         pdf, dir.filePath(QStringLiteral("p"))});
    QList<QImage> images;
    // pdftoppm pads page numbers with zeros to a common width, so sorting by name gives page order
    // even past nine pages. The common RGB32 format lets callers read a row as an array of QRgb.
    QStringList names = QDir(dir.path()).entryList({QStringLiteral("p-*.png")}, QDir::Files, QDir::Name);
    for (const QString& name : names)
        images.append(QImage(dir.filePath(name)).convertToFormat(QImage::Format_RGB32));
    return images;
}

// A one-page document whose media box asks for a terapixel raster.
QString makeHugePagePdf(const QString& path) { return makeOnePagePdf(path, "0 0 10000000 10000000", "huge"); }

// `zintu run` as a person types it.
ToolRun runZintu(const QStringList& arguments) {
    return runTool(zintuBinary(), QStringList{QStringLiteral("run")} + arguments);
}

}  // namespace

// Qt Test runs the private slots in the order they are declared. A slot whose name ends in _data
// fills the table for the slot of the same name without the ending, which then runs once per row.
class TestPdfRaster : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void toImagesRendersLetterLikePdftoppm();
    void toImagesRendersTheMediaBox();
    void toImagesNamesEveryPage();
    void toImagesFailsOnAHugePageAndLeavesNothing();
    void toImagesNamesEveryFileOfABatch();
    void pagesTooLargeToDrawAreNamed_data();
    void pagesTooLargeToDrawAreNamed();
    void grayscalePagesAreGrayAndKeepTheirSize();
    void grayscaleCarriesOverAPageItCannotRender();
    void grayscaleFailsWhenNothingRenders();
    void imagesTooLargeToDrawAreNotRendered();
    void textLinesAndLineDiff_data();
    void textLinesAndLineDiff();
    void lineDiffGivesUpWithinItsCap();
    void compareSummaries_data();
    void compareSummaries();
    void compareMarksOnlyTheChangedWord();
    void viewsEditTheirConfigurations();
};

void TestPdfRaster::toImagesRendersLetterLikePdftoppm() {
    QTemporaryDir dir;
    const QString pdf =
        makeLinesPdf(dir.filePath(QStringLiteral("Letter.pdf")),
                     {{QStringLiteral("Quarterly figures"), QStringLiteral("Second line 12345")}});
    // No configuration is passed, so this pins the defaults: PNG at 150 dpi. A Letter page is 612
    // by 792 points, and 612 / 72 × 150 = 1275 while 792 / 72 × 150 = 1650.
    const OperationResult result = runOperation<PDFToImagesOperation>({pdf});
    QCOMPARE(result.outputs.size(), 1);
    const QString ours = result.outputs[0].path();
    QCOMPARE(QFileInfo(ours).fileName(), QStringLiteral("Letter (page, 1 of 1).png"));
    QCOMPARE(imageSize(ours), QSize(1275, 1650));
    // With -singlefile the reference is named ref.png, without a page number added.
    mustRun(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), pdf, dir.filePath(QStringLiteral("ref"))});
    const double value = psnr(ours, dir.filePath(QStringLiteral("ref.png")));
    // A floor of 35 dB is used instead of equality because two correct renderings can differ
    // slightly in how they smooth edges. The measured value is printed when the check fails.
    QVERIFY2(value >= 35, qPrintable(QString::number(value)));
    QCOMPARE(result.summary, QStringLiteral("Exported 1 PNG image."));
}

void TestPdfRaster::toImagesRendersTheMediaBox() {
    QTemporaryDir dir;
    const QString full =
        makeLinesPdf(dir.filePath(QStringLiteral("full.pdf")), {{QStringLiteral("Corner text")}});
    const QString cropped = dir.filePath(QStringLiteral("cropped.pdf"));
    // The crop box keeps only 300 by 250 points of the page. Rendering just that area would give
    // about 625 by 521 pixels at 150 dpi, so the size check below tells the two boxes apart
    // clearly.
    editPdf(full, cropped, [](QPDF& pdf) {
        QPDFPageDocumentHelper(pdf).getAllPages()[0].getObjectHandle().replaceKey(
            "/CropBox", QPDFObjectHandle::newFromRectangle({250, 450, 550, 700}));
    });
    QTemporaryDir out;
    PDFToImagesConfig config;
    config.dpi = 150;
    const OperationResult result = runOperation<PDFToImagesOperation>({cropped}, &config);
    QCOMPARE(result.outputs.size(), 1);
    // The whole media box, drawn as pdftoppm draws the page without its crop box.
    QCOMPARE(imageSize(result.outputs[0].path()), QSize(1275, 1650));
    mustRun(QStringLiteral("pdftoppm"),
            {QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-png"),
             QStringLiteral("-singlefile"), full, dir.filePath(QStringLiteral("ref"))});
    QVERIFY(psnr(result.outputs[0].path(), dir.filePath(QStringLiteral("ref.png"))) >= 35);
}

void TestPdfRaster::toImagesNamesEveryPage() {
    QTemporaryDir dir;
    const QString pdf =
        makeTextPdf(dir.filePath(QStringLiteral("Report.pdf")), pageTexts(QStringLiteral("R"), 3));
    PDFToImagesConfig config;
    config.format = ImageOutputFormat::jpeg;
    // At 72 dpi one pixel is one point, so the A4 page of 595 by 842 points can be checked
    // directly as a pixel size.
    config.dpi = 72;
    const OperationResult result = runOperation<PDFToImagesOperation>({pdf}, &config);
    QStringList names;
    for (const OutputFile& output : result.outputs) names.append(QFileInfo(output.path()).fileName());
    QCOMPARE(names, (QStringList{QStringLiteral("Report (page, 1 of 3).jpg"),
                                 QStringLiteral("Report (page, 2 of 3).jpg"),
                                 QStringLiteral("Report (page, 3 of 3).jpg")}));
    QCOMPARE(imageSize(result.outputs[2].path()), QSize(595, 842));
    QCOMPARE(result.summary, QStringLiteral("Exported 3 JPEG images."));
    // The folder must hold exactly the three images besides the input, so no working file may
    // remain after a successful run either.
    QCOMPARE(filesBeside(dir.path(), {pdf}).size(), 3);
}

void TestPdfRaster::toImagesFailsOnAHugePageAndLeavesNothing() {
    QTemporaryDir dir;
    const QString good =
        makeTextPdf(dir.filePath(QStringLiteral("good.pdf")), pageTexts(QStringLiteral("G"), 4));
    const QString huge = makeHugePagePdf(dir.filePath(QStringLiteral("huge.pdf")));
    // The message is kept because the batch run below must report the same words for this file.
    // The four-page document already lies in the folder but isn't passed to this run.
    const QString message = failureText<PDFToImagesOperation>({huge});
    QCOMPARE(message, QStringLiteral(
                          "Zintu can't run this on these files. Page 1 is too large to render at 150 dpi."));
    QCOMPARE(filesBeside(dir.path(), {good, huge}), QStringList());
    // With another document, the huge one is named and the other's pages stay.
    const OperationResult both = runOperation<PDFToImagesOperation>({good, huge});
    QCOMPARE(both.outputs.size(), 4);
    QCOMPARE(both.failures.size(), 1);
    QCOMPARE(both.failures[0].fileName, QStringLiteral("huge.pdf"));
    QCOMPARE(both.failures[0].message, message);
    QCOMPARE(filesBeside(dir.path(), {good, huge}).size(), 4);
    // The outputs are removed so that the cancelled run starts in a folder holding only the two
    // inputs; otherwise the last check couldn't tell its leftovers from these.
    for (const OutputFile& output : both.outputs) QVERIFY(QFile::remove(output.path()));

    // Cancelled once the first page is written: the pages written by then go as well.
    OperationContext context;
    Progress& progress = context.progress();
    // The observer runs while the operation reports progress and cancels from inside that call.
    // Waiting for a completed unit above zero means some work is already done, so the test covers
    // tidying up and not just an early exit.
    const auto token = progress.observeFraction([&progress] {
        if (progress.completedUnitCount() > 0) progress.cancel();
    });
    PDFToImagesConfig config;
    QVERIFY_THROWS_EXCEPTION(CancellationError,
                             runOnInputs<PDFToImagesOperation>(inputsFor({good}), &config, context));
    // The observer refers to the progress object by reference, so it is taken off once the run is
    // over.
    progress.removeObserver(token);
    QCOMPARE(filesBeside(dir.path(), {good, huge}), QStringList());
}

// A page tree whose root is the page is read as one page; a file that yields no page is named
// with its reason while the others' pages are written (exit 2), never passed over.
void TestPdfRaster::toImagesNamesEveryFileOfABatch() {
    QTemporaryDir dir;
    const QString minimal =
        makeTextPdf(dir.filePath(QStringLiteral("minimal.pdf")), {QStringLiteral("Minimal")});
    // The final argument makes the page itself the root of the page tree, with no Pages node above
    // it. The count on the next line confirms the fixture is readable before the operation is
    // tried on it.
    const QString pageIsRoot =
        makeOnePagePdf(dir.filePath(QStringLiteral("page-is-root.pdf")), "0 0 612 792", "Lonely", true);
    QCOMPARE(pageCount(pageIsRoot), 1);
    // The catalog points at object 2, a page tree with an empty Kids array and a count of 0: a
    // well-formed document without a page.
    const QString empty =
        writeRawPdf(dir.filePath(QStringLiteral("empty.pdf")),
                    {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});

    ToolRun run = runZintu({QStringLiteral("pdf.to-images"), minimal, pageIsRoot});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.err, QByteArray());
    // The program prints one output path per line on stdout. Empty parts are skipped because the
    // final line break would otherwise add one to the count.
    QStringList written = QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(written.size(), 2);
    QVERIFY(written[1].endsWith(QStringLiteral("page-is-root (page, 1 of 1).png")));
    QCOMPARE(imageSize(written[1]), QSize(1275, 1650));
    for (const QString& path : written) QVERIFY(QFile::remove(path));

    // The empty document stands between two good ones, so the two paths expected on stdout prove
    // that the run went on after the failure. Exit code 2 means a partial result, while 1 below
    // means nothing was written.
    run = runZintu({QStringLiteral("pdf.to-images"), minimal, empty, pageIsRoot});
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(QString::fromUtf8(run.out).split(u'\n', Qt::SkipEmptyParts).size(), 2);
    QVERIFY2(run.err.startsWith("empty.pdf: Zintu can't run this on these files. empty.pdf has no pages.\n"),
             run.err.constData());

    // For a single input the message stands alone, while in the batch above the file's name and a
    // colon come before it.
    run = runZintu({QStringLiteral("pdf.to-images"), empty});
    QCOMPARE(run.exitCode, 1);
    QCOMPARE(run.err, QByteArray("Zintu can't run this on these files. empty.pdf has no pages.\n"));
}

// A page too large to draw at the operation's resolution (a 14400-point media box, or an image
// that claims 100000 × 100000 pixels) is named with its cause by every operation that draws
// pages; no operation on them shows a stage of its work in place of a cause.
void TestPdfRaster::pagesTooLargeToDrawAreNamed_data() {
    QTest::addColumn<QString>("fixture");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("said");  // the whole of stderr; empty when the run writes its output
    const QString page150 = QStringLiteral("Page 1 is too large to render at 150 dpi.");
    const QString refused = QStringLiteral("Zintu can't run this on these files. ");
    // Two fixtures times four operations make eight rows. The wording differs by operation:
    // grayscale gives the bare cause, PDF to images puts a general sentence before it, and compare
    // names its own resolution of 110 dpi.
    for (const QString& fixture : {QStringLiteral("large-page"), QStringLiteral("large-image")}) {
        QTest::addRow("%s grayscale", qPrintable(fixture))
            << fixture << QStringLiteral("pdf.grayscale") << page150;
        QTest::addRow("%s to-images", qPrintable(fixture))
            << fixture << QStringLiteral("pdf.to-images") << refused + page150;
        QTest::addRow("%s compare", qPrintable(fixture))
            << fixture << QStringLiteral("pdf.compare")
            << QStringLiteral("No page could be compared. Page 1 is too large to render at 110 dpi.");
        // Deskew carries such a page over as it is.
        QTest::addRow("%s deskew", qPrintable(fixture))
            << fixture << QStringLiteral("pdf.deskew") << QString();
    }
}

void TestPdfRaster::pagesTooLargeToDrawAreNamed() {
    QFETCH(QString, fixture);
    QFETCH(QString, operation);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString input = dir.filePath(fixture + QStringLiteral(".pdf"));
    // 14400 points square: 30000 pixels a side at 150 dpi.
    if (fixture == QLatin1String("large-page"))
        makeOnePagePdf(input, "0 0 14400 14400", "large");
    else
        makeHugeImagePdf(input, 100000);
    QStringList arguments{operation, input};
    // Compare needs two documents, so the same one is given twice. The large page is still too big
    // at its lower resolution: 14400 / 72 × 110 = 22000 pixels a side.
    if (operation == QLatin1String("pdf.compare")) arguments.append(input);
    const ToolRun run = runZintu(arguments);
    // The whole of stderr is compared, so an extra line or a stage name added to the cause fails
    // the row. A row with nothing expected must keep stderr empty, exit with 0 and print one
    // output path.
    QCOMPARE(QString::fromUtf8(run.err), said.isEmpty() ? QString() : said + u'\n');
    QCOMPARE(run.exitCode, said.isEmpty() ? 0 : 1);
    if (said.isEmpty()) QCOMPARE(QString::fromUtf8(run.out).count(u'\n'), 1);
}

void TestPdfRaster::grayscalePagesAreGrayAndKeepTheirSize() {
    QTemporaryDir dir;
    const QString colour = makeLinesPdf(dir.filePath(QStringLiteral("colour.pdf")),
                                        {{QStringLiteral("Blue words")}, {QStringLiteral("Turned page")}},
                                        QPageSize(QPageSize::Letter), QColor(20, 40, 230));
    const QString input = dir.filePath(QStringLiteral("mixed.pdf"));
    // Turning the second page by 90 degrees checks that its rotation survives when the page is
    // replaced by an image: it must still be shown as 792 by 612.
    editPdf(colour, input, [](QPDF& pdf) {
        QPDFPageDocumentHelper(pdf).getAllPages()[1].getObjectHandle().replaceKey(
            "/Rotate", QPDFObjectHandle::newInteger(90));
    });
    for (const QString& mode : {QStringLiteral("Grayscale"), QStringLiteral("High contrast")}) {
        PDFGrayscaleConfig config;
        config.setModeRaw(mode);
        const OperationResult result = runOperation<PDFGrayscaleOperation>({input}, &config);
        QCOMPARE(result.outputs.size(), 1);
        const QString output = result.outputs[0].path();
        QVERIFY(QFileInfo(output).fileName().startsWith(QStringLiteral("mixed (grayscale)")));
        QCOMPARE(qpdfCheck(output), 0);
        // The output is compared with the input and then with fixed values, so a helper that read
        // both files wrongly in the same way wouldn't pass.
        QCOMPARE(shownPageSizes(output), shownPageSizes(input));
        QCOMPARE(shownPageSizes(output), (QStringList{QStringLiteral("612x792"), QStringLiteral("792x612")}));
        // At 40 dpi a Letter page is only 340 by 440 pixels, which keeps the check of every pixel
        // cheap.
        const QList<QImage> pages = renderedPages(output, 40);
        QCOMPARE(pages.size(), 2);
        for (const QImage& page : pages) {
            qint64 dark = 0;
            for (int y = 0; y < page.height(); ++y) {
                const QRgb* row = reinterpret_cast<const QRgb*>(page.constScanLine(y));
                for (int x = 0; x < page.width(); ++x) {
                    // Equal red, green and blue is what makes a pixel gray. The row can be read as
                    // QRgb because renderedPages converts its images to RGB32.
                    QVERIFY(qRed(row[x]) == qGreen(row[x]) && qGreen(row[x]) == qBlue(row[x]));
                    // The comparison adds 1 or 0. The red box has a brightness of about 93, well
                    // under 160, and covers roughly 111 by 67 pixels at this resolution, so a page
                    // that kept it passes the limit of 100 by a wide margin.
                    dark += qRed(row[x]) < 160;
                }
            }
            QVERIFY(dark > 100);  // the red box and the words are still there, in gray
        }
        QCOMPARE(pdftotext(output).trimmed(), QString());  // text became part of the image
    }
}

void TestPdfRaster::grayscaleCarriesOverAPageItCannotRender() {
    QTemporaryDir dir;
    const QString first = makeTextPdf(dir.filePath(QStringLiteral("first.pdf")), {QStringLiteral("Rendered")},
                                      QPageSize(QPageSize::Letter));
    const QString huge = makeHugePagePdf(dir.filePath(QStringLiteral("huge.pdf")));
    const QString both = dir.filePath(QStringLiteral("both.pdf"));
    // qpdf joins both into one document, with the page that can be rendered first and the huge one
    // second, so both outcomes occur in a single run.
    mustRun(QStringLiteral("qpdf"),
            {QStringLiteral("--empty"), QStringLiteral("--pages"), first, huge, QStringLiteral("--"), both});
    const OperationResult result = runOperation<PDFGrayscaleOperation>({both});
    // With no outputs, value(0) gives an empty entry instead of reading past the end of the list.
    const QString output = result.outputs.value(0).path();
    QCOMPARE(pageCount(output), 2);
    QCOMPARE(qpdfCheck(output), 0);
    QCOMPARE(shownPageSizes(output),
             (QStringList{QStringLiteral("612x792"), QStringLiteral("10000000x10000000")}));
    // The first page is an image now; the second went over as it was, its text and all.
    const QString text = pdftotext(output);
    QVERIFY(!text.contains(QStringLiteral("Rendered")));
    QVERIFY(text.contains(QStringLiteral("huge")));
}

void TestPdfRaster::grayscaleFailsWhenNothingRenders() {
    QTemporaryDir dir;
    const QString huge = makeHugePagePdf(dir.filePath(QStringLiteral("huge.pdf")));
    // Carrying pages over is accepted only when at least one page was rendered. Here none is, so
    // the run must fail with the page's cause and write no unchanged copy.
    QCOMPARE(failureText<PDFGrayscaleOperation>({huge}),
             QStringLiteral("Page 1 is too large to render at 150 dpi."));
    QCOMPARE(filesBeside(dir.path(), {huge}), QStringList());
    const QString notPdf = dir.filePath(QStringLiteral("notes.pdf"));
    // The name says PDF but the content is plain text, so the failure comes from reading the file,
    // and its message must name that file.
    writeFile(notPdf, "just text");
    QVERIFY(failureText<PDFGrayscaleOperation>({notPdf}).contains(QStringLiteral("notes.pdf")));
}

// An image whose header claims gigapixels is never handed to the renderer, which would work
// through every one of them: PDF to images refuses the page, grayscale carries it over.
void TestPdfRaster::imagesTooLargeToDrawAreNotRendered() {
    QTemporaryDir dir;
    const QString huge = makeHugeImagePdf(dir.filePath(QStringLiteral("huge.pdf")));
    QCOMPARE(
        failureText<PDFToImagesOperation>({huge}),
        QStringLiteral("Zintu can't run this on these files. Page 1 is too large to render at 150 dpi."));
    const QString first = makeTextPdf(dir.filePath(QStringLiteral("first.pdf")), {QStringLiteral("Rendered")},
                                      QPageSize(QPageSize::Letter));
    const QString both = dir.filePath(QStringLiteral("both.pdf"));
    mustRun(QStringLiteral("qpdf"),
            {QStringLiteral("--empty"), QStringLiteral("--pages"), first, huge, QStringLiteral("--"), both});
    const QString output = runOperation<PDFGrayscaleOperation>({both}).outputs.value(0).path();
    QCOMPARE(pageCount(output), 2);
    QCOMPARE(qpdfCheck(output), 0);
    // pdfimages lists the dimensions an image claims. Finding 200000 among them shows that the
    // page still holds its own image and not a raster of it.
    QVERIFY(mustRun(QStringLiteral("pdfimages"), {QStringLiteral("-list"), output}).contains("200000"));
}

void TestPdfRaster::textLinesAndLineDiff_data() {
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    // The counts are qint64 and the rows use LL literals, because Qt Test requires the type
    // streamed into a row to match its column exactly.
    QTest::addColumn<qint64>("inserted");
    QTest::addColumn<qint64>("removed");
    QTest::newRow("same") << "a\nb\nc"
                          << "a\nb\nc" << 0LL << 0LL;
    QTest::newRow("one word") << "a\nthe quick fox\nc"
                              << "a\nthe slow fox\nc" << 1LL << 1LL;
    // A diff in order has no notion of a move: "a" is removed at the top and inserted at the
    // bottom, one of each, while b, c and d stay matched.
    QTest::newRow("moved line") << "a\nb\nc\nd"
                                << "b\nc\nd\na" << 1LL << 1LL;
    // Blank lines are dropped and a carriage return with line feed counts as one break, so both
    // texts reduce to a and b.
    QTest::newRow("blank lines") << "a\n\n\nb"
                                 << "a\r\nb\n\n"
                                 << 0LL << 0LL;
    QTest::newRow("other breaks") << "a\u2028b\u2029c\x0b"
                                     "d\x0c"
                                     "e\u0085f"
                                  << "a\nb\nc\nd\ne\nf" << 0LL << 0LL;
    // Lines are compared without trimming, so a trailing space alone makes a line count as
    // changed.
    QTest::newRow("trailing space") << "a\nb"
                                    << "a \nb" << 1LL << 1LL;
    QTest::newRow("from nothing") << ""
                                  << "x\ny" << 2LL << 0LL;
    // The lines a, c and e are common to both sides. That leaves x, y and z as three inserted, and
    // b and d as two removed.
    QTest::newRow("interleaved") << "a\nb\nc\nd\ne"
                                 << "a\nx\nc\ny\ne\nz" << 3LL << 2LL;
}

void TestPdfRaster::textLinesAndLineDiff() {
    QFETCH(QString, before);
    QFETCH(QString, after);
    const LineChanges changes = diffLines(textLines(before), textLines(after));
    QTEST(changes.inserted, "inserted");
    QTEST(changes.removed, "removed");
}

void TestPdfRaster::lineDiffGivesUpWithinItsCap() {
    // Two long pages with nothing in common but their first and last lines: the exact answer
    // needs n·m steps; within a small cap the middle counts as changed.
    QStringList before, after;
    for (int i = 0; i < 20000; ++i) {
        before.append(QStringLiteral("old ") + QString::number(i));
        after.append(QStringLiteral("new ") + QString::number(i));
    }
    // The shared first line must not be counted: both lists have 20001 lines, yet 20000 are
    // expected on each side.
    before.prepend(QStringLiteral("top"));
    after.prepend(QStringLiteral("top"));
    // Matching 20000 lines against 20000 takes up to 400 million steps, far beyond the cap of
    // 100000, so this call has to take the fallback.
    const LineChanges capped = diffLines(before, after, 100000);
    QCOMPARE(capped.inserted, 20000);
    QCOMPARE(capped.removed, 20000);
    // Far apart but only a few edits: found exactly, quickly.
    QStringList edited = before;
    // Replacing a line counts as one inserted and one removed, and dropping another adds one
    // removed, which gives 1 and 2. The cap is the same as before, so it is the number of edits
    // and not the length of the lists that decides whether the answer is exact.
    edited[5000] = QStringLiteral("changed");
    edited.removeAt(12000);
    const LineChanges exact = diffLines(before, edited, 100000);
    QCOMPARE(exact.inserted, 1);
    QCOMPARE(exact.removed, 2);
}

void TestPdfRaster::compareSummaries_data() {
    QTest::addColumn<QList<QStringList>>("first");
    QTest::addColumn<QList<QStringList>>("second");
    QTest::addColumn<QString>("summary");
    const QList<QStringList> two{{QStringLiteral("Alpha line"), QStringLiteral("The quick brown fox")},
                                 {QStringLiteral("Second page")}};
    QList<QStringList> changed = two;
    changed[0][1] = QStringLiteral("The quick green fox");
    // The removed count is written with a real minus sign, U+2212, and not a hyphen. "Page" and
    // "pages" follow the number before them, as the next row shows with "1 page".
    QTest::newRow("identical") << two << two
                               << QStringLiteral(
                                      "0 of 2 pages differ visually; +0/\u22120 text lines across 0 pages.");
    QTest::newRow("one word") << two << changed
                              << QStringLiteral(
                                     "1 of 2 pages differ visually; +1/\u22121 text lines across 1 page.");
    QList<QStringList> three, five;
    for (int i = 1; i <= 5; ++i) {
        if (i <= 3) three.append({QStringLiteral("Page ") + QString::number(i)});
        five.append({QStringLiteral("Page ") + QString::number(i)});
    }
    // Only the pages both documents have are compared. The first three match, so nothing counts as
    // different, and the unequal lengths are reported in brackets instead.
    QTest::newRow("3 and 5 pages") << three << five
                                   << QStringLiteral(
                                          "0 of 3 pages differ visually; +0/\u22120 text lines across 0 "
                                          "pages. (first.pdf: 3 pages, second.pdf: 5 pages.)");
}

void TestPdfRaster::compareSummaries() {
    QFETCH(QList<QStringList>, first);
    QFETCH(QList<QStringList>, second);
    QTemporaryDir dir;
    const QString a = makeLinesPdf(dir.filePath(QStringLiteral("first.pdf")), first);
    const QString b = makeLinesPdf(dir.filePath(QStringLiteral("second.pdf")), second);
    const OperationResult result = runOperation<PDFCompareOperation>({a, b});
    // The summary is optional; a missing one becomes an empty string and fails the comparison with
    // a readable message.
    QTEST(result.summary.value_or(QString()), "summary");
    QCOMPARE(result.outputs.size(), 1);
    const QString report = result.outputs[0].path();
    // The report takes its name from the second document and has one page per compared pair, so
    // documents of 3 and 5 pages give a report of 3.
    QCOMPARE(QFileInfo(report).fileName(), QStringLiteral("second (diff).pdf"));
    QCOMPARE(pageCount(report), std::min(first.size(), second.size()));
    QCOMPARE(qpdfCheck(report), 0);
    QCOMPARE(shownPageSizes(report).value(0), QStringLiteral("612x792"));
}

void TestPdfRaster::compareMarksOnlyTheChangedWord() {
    QTemporaryDir dir;
    const QList<QStringList> before{{QStringLiteral("Alpha line"), QStringLiteral("The quick brown fox"),
                                     QStringLiteral("Closing words")}};
    QList<QStringList> after = before;
    after[0][1] = QStringLiteral("The quick green fox");
    const QString a = makeLinesPdf(dir.filePath(QStringLiteral("old.pdf")), before);
    const QString b = makeLinesPdf(dir.filePath(QStringLiteral("new.pdf")), after);
    const OperationResult result = runOperation<PDFCompareOperation>({a, b});

    // Where "green" and "brown" stand, in points from the top left.
    const QString boxes = pdftotext(b, {QStringLiteral("-bbox")});
    // The raw string needs its own delimiter because the pattern contains a closing bracket
    // followed by a quote, which would end a plain raw string early.
    const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">green</word>)re"));
    const auto m = word.match(boxes);
    QVERIFY(m.hasMatch());
    // Dividing a pixel position by this factor gives points: pixel 110 at 110 dpi lies at point
    // 72, one inch from the edge.
    const double scale = 110.0 / 72;
    const QRegularExpression fox(
        QStringLiteral(R"re(<word xMin="[\d.]+" yMin="[\d.]+" xMax="([\d.]+)" yMax="[\d.]+">fox</word>)re"));
    const auto end = fox.match(boxes);
    QVERIFY(end.hasMatch());
    // "brown" is wider than "green", so the rest of its line moves too: from the changed word to
    // the end of that line, as either page has it, and a little room.
    const QRectF allowed = QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                  QPointF(end.captured(1).toDouble() + 12, m.captured(4).toDouble()))
                               .adjusted(-3, -3, 3, 3);
    const QImage page = renderedPages(result.outputs[0].path(), 110).value(0);
    QVERIFY(!page.isNull());
    qint64 red = 0;
    for (int y = 0; y < page.height(); ++y) {
        for (int x = 0; x < page.width(); ++x) {
            const QRgb pixel = page.pixel(x, y);
            // The limits separate strong red marks from black text and pale tints. The box from
            // makeLinesPdf, at 220, 40, 30, would match as well and lies outside the allowed area,
            // so the test also fails if unchanged content appears in its full colour.
            if (qRed(pixel) > 180 && qGreen(pixel) < 90 && qBlue(pixel) < 90) {
                ++red;
                QVERIFY2(allowed.contains(QPointF(x / scale, y / scale)),
                         qPrintable(QStringLiteral("red at %1,%2").arg(x).arg(y)));
            }
        }
    }
    // Without a lower bound a report with no marks at all would pass the loop above.
    QVERIFY(red > 50);
}

void TestPdfRaster::viewsEditTheirConfigurations() {
    // The engine is declared first so that it is destroyed after the views created with it.
    QQmlEngine engine;
    const auto load = [&](const QUrl& url, QObject* config) {
        QQmlComponent component(&engine, url);
        // The configuration is set as an initial property, so it is there when the view's bindings
        // are first evaluated. The result is null if the view fails to load or isn't a visual
        // item, and the caller's check then fails with the QML errors already printed.
        auto* view = qobject_cast<QQuickItem*>(
            component.createWithInitialProperties({{QStringLiteral("config"), QVariant::fromValue(config)},
                                                   {QStringLiteral("inputs"), QStringList()}}));
        if (!view) qWarning() << component.errorString();
        return std::unique_ptr<QQuickItem>(view);
    };

    // The configuration is declared before its view and so outlives it; the view is given only a
    // pointer. The unique_ptr from load owns the view.
    PDFToImagesConfig images;
    const auto imagesView = load(PDFToImagesOperation::descriptor.view, &images);
    QVERIFY(imagesView);
    QVERIFY(findText(imagesView.get(), QStringLiteral("150 DPI")));
    // Emitting the clicked signal directly stands in for a mouse press, so no window has to be
    // shown.
    QVERIFY(QMetaObject::invokeMethod(findText(imagesView.get(), QStringLiteral("JPEG")), "clicked"));
    QCOMPARE(images.format, ImageOutputFormat::jpeg);
    QQuickItem* slider = findNamed(imagesView.get(), QStringLiteral("dpiSlider"));
    QVERIFY(slider);
    QCOMPARE(slider->property("from").toDouble(), 72.0);
    QCOMPARE(slider->property("to").toDouble(), 600.0);
    // The value is written through Qt's property system and not by plain assignment, so the view
    // can be notified and update its label. A fraction is cut off in the text: 300.5 must read as
    // 300 DPI.
    images.setProperty("dpi", 300.5);
    QVERIFY(findText(imagesView.get(), QStringLiteral("300 DPI")));

    PDFGrayscaleConfig gray;
    const auto grayView = load(PDFGrayscaleOperation::descriptor.view, &gray);
    QVERIFY(grayView);
    QVERIFY(QMetaObject::invokeMethod(findText(grayView.get(), QStringLiteral("High contrast")), "clicked"));
    QCOMPARE(gray.mode, PDFGrayscaleConfig::Mode::highContrast);
    // Grayscale stops at 400 dpi, while the slider for PDF to images goes up to 600.
    QCOMPARE(findNamed(grayView.get(), QStringLiteral("dpiSlider"))->property("to").toDouble(), 400.0);
    QVERIFY(
        findText(grayView.get(), QStringLiteral("Pages are rasterised, so text becomes part of the image.")));
}

// The macro supplies a main function with the application object that fonts, painting and Qt Quick
// need. The moc output is included below because a class with Q_OBJECT is defined in a source file
// and not in a header.
QTEST_MAIN(TestPdfRaster)
#include "tst_pdf_raster.moc"
