#include "OperationRuns.h"
#include "PdfFixtures.h"
#include "operations/pdfimaging/PDFSearchableOperation.h"
#include "operations/pdfimaging/PdfTextLayer.h"
#include "pdfengine/PdfDocument.h"

#include "framework/OperationError.h"

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <sys/resource.h>

#include <csignal>

using namespace zintu;
using namespace zintu::testing;

namespace {

const QStringList kLines = {
    QStringLiteral("Quarterly report from the northern harbour office"),
    QStringLiteral("shipping invoices arrived before the summer storm"),
    QStringLiteral("garden meeting minutes and the kitchen budget"),
    QStringLiteral("printer delivery delayed until next Thursday"),
    QStringLiteral("please archive every signed contract carefully"),
};
// A small page, so that reading it is quick: 6 × 4 inches.
constexpr double kPageWidth = 432, kPageHeight = 288;
constexpr int kScanDpi = 200;

QString makeTextPage(const QString& path) {
    QPdfWriter writer(path);
    writer.setPageSize(
        QPageSize(QSizeF(kPageWidth, kPageHeight), QPageSize::Point, {}, QPageSize::ExactMatch));
    writer.setResolution(72);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 13));
    for (qsizetype i = 0; i < kLines.size(); ++i) painter.drawText(QPointF(30, 60 + 45 * i), kLines[i]);
    painter.end();
    return path;
}

// The page as a scanner delivers it: a gray image, here turned by `degrees` on a page whose
// sides follow the image.
QString makeScan(const QString& path, const QImage& page, int degrees) {
    const QImage image = page.transformed(QTransform().rotate(degrees));
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QSizeF(image.width() * 72.0 / kScanDpi, image.height() * 72.0 / kScanDpi),
                                 QPageSize::Point, {}, QPageSize::ExactMatch));
    writer.setResolution(kScanDpi);
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter(&writer);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return path;
}

QImage rendered(const QString& pdf, int dpi) {
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("p"));
    mustRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-gray"),
                                         QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, stem});
    return QImage(stem + QStringLiteral(".png"));
}

struct Word {
    QString text;
    QRectF box;  // points, from the top left
};

// The words pdftotext finds on one page, with their boxes.
QList<Word> wordsOn(const QString& pdf, int page) {
    const QString html = pdftotext(pdf, {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                                         QStringLiteral("-l"), QString::number(page)});
    static const QRegularExpression word(QStringLiteral(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re"));
    QList<Word> words;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        const QPointF from(m.captured(1).toDouble(), m.captured(2).toDouble());
        const QPointF to(m.captured(3).toDouble(), m.captured(4).toDouble());
        words.append({m.captured(5), QRectF(from, to)});
    }
    return words;
}

QStringList fontNames(const QString& pdf) {
    const QStringList lines = QString::fromUtf8(mustRun(QStringLiteral("pdffonts"), {pdf})).split(u'\n');
    QStringList names;
    for (const QString& line : lines.mid(2))
        if (!line.trimmed().isEmpty()) names.append(line.section(u' ', 0, 0));
    return names;
}

QList<QSizeF> pageSizes(const QString& path, int* turned) {
    const QString info = QString::fromUtf8(mustRun(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("99"), path}));
    QList<QSizeF> sizes;
    static const QRegularExpression sizeLine(
        QStringLiteral(R"(^Page\s+\d+ size:\s+([\d.e+]+) x ([\d.e+]+))"));
    for (const QString& line : info.split(u'\n'))
        if (const auto m = sizeLine.match(line); m.hasMatch())
            sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    *turned = int(info.count(QRegularExpression(QStringLiteral(R"(rot:\s+[1-9])"))));
    return sizes;
}

QStringList filesBeside(const QString& folder, const QStringList& inputs) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& input : inputs) names.removeAll(QFileInfo(input).fileName());
    return names;
}

}  // namespace

class TestPdfSearchable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void scansGetATextLayerOverTheirWords();
    void unreadableInputsFail_data();
    void unreadableInputsFail();
    void aFailedWriteFails();
    void cancellingLeavesNothing();
    void anyScriptExtractsWhereItWasRead();
};

void TestPdfSearchable::initTestCase() {
    // The recogniser's own threads wait for each other by spinning, which on a busy machine takes
    // minutes; the pages are read in parallel instead. The library reads this when it loads, so
    // CMake sets it for the test; here it reaches the program the test starts.
    qputenv("OMP_THREAD_LIMIT", "1");
}

// A scan, the born-digital page it was made from, the scan stored sideways on a page shown
// turned a quarter, and a page too large to render, in one document: the two scans' words come
// back as text where they stand on the page, the born-digital page keeps its fonts, the turned
// page comes out upright, and the page that cannot be read is kept, without a text layer, and
// named in the summary.
void TestPdfSearchable::scansGetATextLayerOverTheirWords() {
    QTemporaryDir dir;
    const QString text = makeTextPage(dir.filePath(QStringLiteral("text.pdf")));
    const QImage page = rendered(text, kScanDpi);
    QCOMPARE(page.size(), QSize(1200, 800));
    const QString scan = makeScan(dir.filePath(QStringLiteral("scan.pdf")), page, 0);
    const QString sideways = makeScan(dir.filePath(QStringLiteral("sideways.pdf")), page, -90);
    const QString huge =
        writeRawPdf(dir.filePath(QStringLiteral("huge.pdf")),
                    {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                     "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10000000 10000000] /Contents 4 0 R "
                     "/Resources << /Font << /F1 5 0 R >> >> >>",
                     textContent("huge"), kHelvetica});
    const QString input = dir.filePath(QStringLiteral("in.pdf"));
    mustRun(QStringLiteral("qpdf"),
            {QStringLiteral("--empty"), QStringLiteral("--pages"), scan, text, sideways, huge,
             QStringLiteral("--"), QStringLiteral("--rotate=+90:3"), input});
    const QStringList originalFonts = fontNames(text);
    QVERIFY(!originalFonts.isEmpty());

    const OperationResult result = runOperation<PDFSearchableOperation>({input});
    QCOMPARE(result.outputs.size(), 1);
    const QString output = result.outputs[0].path();
    QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("in (searchable).pdf"));
    QCOMPARE(result.summary.value_or(QString()),
             QStringLiteral("Created in (searchable).pdf. in.pdf: page 4 couldn't be recognised and has no "
                            "text layer."));
    QCOMPARE(qpdfCheck(output), 0);

    int turned = -1;
    const QList<QSizeF> sizes = pageSizes(output, &turned);
    QCOMPARE(sizes, (QList<QSizeF>{QSizeF(kPageWidth, kPageHeight), QSizeF(kPageWidth, kPageHeight),
                                   QSizeF(kPageWidth, kPageHeight), QSizeF(10000000, 10000000)}));
    QCOMPARE(turned, 0);
    // Still a scan: the image is drawn, not replaced.
    QCOMPARE(mustRun(QStringLiteral("pdfimages"), {QStringLiteral("-list"), output}).count("\n"), 2 + 2);

    const QList<Word> truth = wordsOn(text, 1);
    QCOMPARE(truth.size(), QStringList(kLines.join(u' ').split(u' ')).size());
    for (int pageNumber : {1, 3}) {
        const QList<Word> read = wordsOn(output, pageNumber);
        const QStringList plain = pdftotext(output, {QStringLiteral("-f"), QString::number(pageNumber),
                                                     QStringLiteral("-l"), QString::number(pageNumber)})
                                      .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
        int inText = 0, inPlace = 0;
        QStringList missed;
        for (const Word& word : truth) {
            inText += plain.contains(word.text);
            const bool placed = std::any_of(read.begin(), read.end(), [&](const Word& r) {
                return r.text == word.text && r.box.intersects(word.box);
            });
            inPlace += placed;
            if (!placed) missed.append(word.text);
        }
        const QString seen = QStringLiteral("page ") + QString::number(pageNumber) + QStringLiteral(": ") +
                             QString::number(inText) + u'/' + QString::number(truth.size()) +
                             QStringLiteral(" in the text, not in place: ") + missed.join(u' ');
        QVERIFY2(inText * 100 >= truth.size() * 95, qPrintable(seen));
        QVERIFY2(inPlace * 100 >= truth.size() * 95, qPrintable(seen));
    }

    // The born-digital page is drawn as it was: its own fonts, its own text.
    const QStringList fonts = fontNames(output);
    for (const QString& font : originalFonts) QVERIFY2(fonts.contains(font), qPrintable(fonts.join(u' ')));
    // In the order it is drawn: the page's own text first, then the recognised layer over it.
    const QString digital =
        pdftotext(output, {QStringLiteral("-raw"), QStringLiteral("-f"), QStringLiteral("2"),
                           QStringLiteral("-l"), QStringLiteral("2")});
    QVERIFY2(digital.contains(kLines[2]), qPrintable(digital));
    QVERIFY(pdftotext(output,
                      {QStringLiteral("-f"), QStringLiteral("4"), QStringLiteral("-l"), QStringLiteral("4")})
                .contains(QStringLiteral("huge")));
}

void TestPdfSearchable::unreadableInputsFail_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("not a PDF") << QByteArray("just some notes");
    QTest::newRow("no pages") << QByteArray();
}

void TestPdfSearchable::unreadableInputsFail() {
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.pdf"));
    if (content.isEmpty())
        writeRawPdf(input, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    else
        writeFile(input, content);
    QCOMPARE(failureOf<PDFSearchableOperation>({input}).userMessage(),
             QStringLiteral("Couldn't read in.pdf."));
    QCOMPARE(filesBeside(dir.path(), {input}), QStringList());
}

// A write that fails part way (a file size limit fails it as a full disk does) fails the file,
// and leaves neither the cut-off output nor its temporary behind.
void TestPdfSearchable::aFailedWriteFails() {
    QTemporaryDir dir;
    const QString text = makeTextPage(dir.filePath(QStringLiteral("text.pdf.src")));
    const QString input = makeScan(dir.filePath(QStringLiteral("scan.pdf")), rendered(text, kScanDpi), 0);
    QFile::remove(text);
    const rlim_t limit = rlim_t(QFileInfo(input).size() / 2);

    QProcess process;
    process.setProgram(zintuBinary());
    process.setArguments({QStringLiteral("run"), QStringLiteral("pdf.searchable"), input});
    process.setChildProcessModifier([limit] {
        const struct rlimit bound = {limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &bound);
        ::signal(SIGXFSZ, SIG_IGN);
    });
    process.start();
    QVERIFY(process.waitForStarted(kEventually));
    QVERIFY(process.waitForFinished(kEventually * 2));
    const QString err = QString::fromUtf8(process.readAllStandardError());
    QVERIFY2(process.exitStatus() == QProcess::NormalExit && process.exitCode() != 0, qPrintable(err));
    QVERIFY2(err.contains(QStringLiteral("Couldn't write scan (searchable).pdf")), qPrintable(err));
    QCOMPARE(filesBeside(dir.path(), {input}), QStringList());
}

void TestPdfSearchable::cancellingLeavesNothing() {
    QTemporaryDir dir;
    const QString text = makeTextPage(dir.filePath(QStringLiteral("text.pdf.src")));
    const QString scan = makeScan(dir.filePath(QStringLiteral("scan.pdf.src")), rendered(text, kScanDpi), 0);
    const QString input = dir.filePath(QStringLiteral("two.pdf"));
    mustRun(QStringLiteral("qpdf"),
            {QStringLiteral("--empty"), QStringLiteral("--pages"), scan, scan, QStringLiteral("--"), input});
    QFile::remove(text);
    QFile::remove(scan);
    OperationContext context;
    Progress& progress = context.progress();
    // Cancelled once the first page is done, while the second may still be read.
    const auto token = progress.observeFraction([&progress] {
        if (progress.fractionCompleted() > 0) progress.cancel();
    });
    QVERIFY_THROWS_EXCEPTION(CancellationError,
                             runOnInputs<PDFSearchableOperation>(inputsFor({input}), nullptr, context));
    progress.removeObserver(token);
    QCOMPARE(filesBeside(dir.path(), {input}), QStringList());
}

// The layer on its own: Cyrillic and characters beyond 16 bits come out of pdftotext as they went
// in, each word where it was read, inside its line's height; the face is embedded and maps every
// code back to text.
void TestPdfSearchable::anyScriptExtractsWhereItWasRead() {
    QTemporaryDir dir;
    const QSizeF size(400, 200);
    const QList<RecognisedWord> words{
        {QStringLiteral("Привет"), QRectF(0.1, 0.5, 0.3, 0.1)},
        {QStringLiteral("мир"), QRectF(0.45, 0.5, 0.15, 0.1)},
        {QStringLiteral("𝔸😀"), QRectF(0.7, 0.5, 0.2, 0.1)},
    };
    QStringList texts;
    for (const RecognisedWord& word : words) texts.append(word.text);
    const QList<RecognisedLine> lines{
        {texts.join(u' '), QRectF(0.1, 0.5, 0.8, 0.1), words},
        // Too small to draw.
        {QStringLiteral("tiny"), QRectF(0.1, 0.1, 0.8, 0.004), {}},
    };

    std::unique_ptr<QPDF> pdf = pdf::newEmptyPdf();
    pdf::TextLayer layer(*pdf);
    QPDFObjectHandle page =
        pdf->makeIndirectObject(QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 400 200] >>"));
    QPDFObjectHandle fonts = QPDFObjectHandle::newDictionary();
    fonts.replaceKey("/Tx", layer.font());
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/Font", fonts);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(pdf.get(), layer.content(lines, size, "/Tx")));
    QPDFPageDocumentHelper(*pdf).addPage(QPDFPageObjectHelper(page), false);
    layer.finish();
    const QString path = dir.filePath(QStringLiteral("layer.pdf"));
    const QByteArray name = QFile::encodeName(path);
    QPDFWriter writer(*pdf, name.constData());
    writer.write();

    QCOMPARE(qpdfCheck(path), 0);
    const QList<Word> read = wordsOn(path, 1);
    QCOMPARE(read.size(), words.size());
    for (qsizetype i = 0; i < words.size(); ++i) {
        QCOMPARE(read[i].text, words[i].text);
        const QRectF box(words[i].box.x() * size.width(), (1 - words[i].box.bottom()) * size.height(),
                         words[i].box.width() * size.width(), words[i].box.height() * size.height());
        QVERIFY2(std::abs(read[i].box.left() - box.left()) < 0.5,
                 qPrintable(QString::number(read[i].box.left())));
        QVERIFY(read[i].box.top() >= box.top() - 0.5 && read[i].box.bottom() <= box.bottom() + 0.5);
    }
    const QString listed = QString::fromUtf8(mustRun(QStringLiteral("pdffonts"), {path}));
    QVERIFY2(
        listed.contains(QRegularExpression(QStringLiteral(R"(CID TrueType\s+Identity-H\s+yes\s+no\s+yes)"))),
        qPrintable(listed));
    // Drawn, it leaves the page white.
    const QImage shown = rendered(path, 72).convertToFormat(QImage::Format_Grayscale8);
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) QCOMPARE(shown.pixelColor(x, y).value(), 255);
}

QTEST_MAIN(TestPdfSearchable)
#include "tst_pdf_searchable.moc"
