/*
 * Checks PDFDeskewOperation from the outside: pages are drawn in code, run through the operation,
 * and the PDF that comes back is measured with command line tools. A sheet of known words is put
 * through a known perspective, wrapped in a PDF page, and the result is judged by page size, pixel
 * size, edge brightness and readable words. The failure and cancel tests look in the folder
 * afterwards, where nothing but the input may remain. The last test drives the QML view against a
 * live config. Tests that need files make their own temporary folder, so they don't depend on one
 * another's order.
 */
#include "FamilyViews.h"
#include "OperationRuns.h"
#include "PdfFixtures.h"
#include "operations/pdfimaging/PDFDeskewOperation.h"

#include "framework/OperationError.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTransform>
#include "QuickTestTools.h"

#include <cmath>

using namespace zintu;
using namespace zintu::testing;

namespace {

// Keep the count even, since textSheet takes the words in pairs and reads kWords[i + 1]. No word
// may be part of another, or wordsRead would count both when only the longer one was read.
const QStringList kWords = {
    QStringLiteral("Quarterly"), QStringLiteral("report"),  QStringLiteral("shipping"),
    QStringLiteral("harbour"),   QStringLiteral("invoice"), QStringLiteral("weather"),
    QStringLiteral("northern"),  QStringLiteral("company"), QStringLiteral("delivery"),
    QStringLiteral("garden"),    QStringLiteral("meeting"), QStringLiteral("minutes"),
    QStringLiteral("budget"),    QStringLiteral("printer"), QStringLiteral("kitchen"),
    QStringLiteral("summer"),
};
// The sheet: Letter at 100 dpi.
constexpr int kSheetWidth = 850, kSheetHeight = 1100;
// The photograph, and the resolution its PDF page shows it at.
constexpr int kPhotoWidth = 1400, kPhotoHeight = 1500, kPhotoDpi = 150;

QImage textSheet() {
    QImage sheet(kSheetWidth, kSheetHeight, QImage::Format_RGB32);
    sheet.fill(Qt::white);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 26));
    painter.setPen(Qt::black);
    // i steps by two, so lines are 110 pixels apart: the first baseline is at 140 and the last,
    // for i = 14, at 140 + 770 = 910, inside the 1100 pixel sheet.
    for (qsizetype i = 0; i < kWords.size(); i += 2)
        painter.drawText(QPointF(90, 140 + 55 * i), kWords[i] + u' ' + kWords[i + 1]);
    return sheet;
}

// The sheet as a camera sees it lying on a dark table: turned about all three axes and projected
// through a lens whose axis meets the middle of the photograph, as a phone takes it.
QImage photographed(const QImage& sheet) {
    // With these angles and distances the corners land near (365, 45), (1245, 307), (889, 1147)
    // and (209, 1149), so table shows on every side of the 1400 x 1500 photograph. The top left
    // corner has only about 45 pixels to spare: recompute the corners after changing any of these
    // numbers.
    const double tiltX = qDegreesToRadians(28.0), tiltY = qDegreesToRadians(-18.0),
                 turn = qDegreesToRadians(7.0);
    const double focal = 1300, distance = 1350;
    // Clockwise from the top left. quadToQuad pairs the points by index, so projected has to be
    // filled in this same order.
    const QPolygonF corners{QPointF(0, 0), QPointF(kSheetWidth, 0), QPointF(kSheetWidth, kSheetHeight),
                            QPointF(0, kSheetHeight)};
    QPolygonF projected;
    for (const QPointF corner : corners) {
        // Measured from the sheet's middle, so the turns leave that point where it is and it
        // projects to the photograph's middle, (700, 750).
        double x = corner.x() - kSheetWidth / 2.0, y = corner.y() - kSheetHeight / 2.0, z = 0;
        // Turn in the plane, tilt about x, then about y.
        double x1 = x * std::cos(turn) - y * std::sin(turn), y1 = x * std::sin(turn) + y * std::cos(turn);
        double y2 = y1 * std::cos(tiltX) - z * std::sin(tiltX),
               z2 = y1 * std::sin(tiltX) + z * std::cos(tiltX);
        double x3 = x1 * std::cos(tiltY) + z2 * std::sin(tiltY),
               z3 = -x1 * std::sin(tiltY) + z2 * std::cos(tiltY);
        // Dividing by the depth makes far parts smaller. The bottom right corner ends at z3 of
        // about 377 and is scaled by 1300 / 1727, or 0.75; the top left, at about -377, by 1300 /
        // 973, or 1.34. No corner is more than 695 from the middle, so the depth stays well above
        // zero.
        projected << QPointF(kPhotoWidth / 2.0 + focal * x3 / (distance + z3),
                             kPhotoHeight / 2.0 + focal * y2 / (distance + z3));
    }
    QTransform transform;
    if (!QTransform::quadToQuad(corners, projected, transform)) throw std::runtime_error("no projection");
    QImage photo(kPhotoWidth, kPhotoHeight, QImage::Format_RGB32);
    photo.fill(QColor(60, 62, 66));
    QPainter painter(&photo);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sheet is drawn at its own coordinates and the transform alone places it, so this has to
    // come after the table is filled in and before drawImage.
    painter.setTransform(transform);
    painter.drawImage(0, 0, sheet);
    return photo;
}

// Pages drawn with QPdfWriter: an image filling a page of its size at a resolution, or a line of
// vector text on Letter.
struct FixturePage {
    // A null image makes this a text page; otherwise text is ignored.
    QImage image;
    QString text;
};
QString makePdf(const QString& path, const QList<FixturePage>& pages) {
    QPdfWriter writer(path);
    // Without margins the painter's origin is the page's corner, so the image reaches all four
    // edges.
    writer.setPageMargins(QMarginsF(0, 0, 0, 0));
    QPainter painter;
    for (qsizetype i = 0; i < pages.size(); ++i) {
        const FixturePage& page = pages[i];
        // The photograph's 1400 x 1500 pixels at 150 dpi give a page of 672 x 720 points.
        // ExactMatch keeps that size from being swapped for a standard one close to it.
        const QPageSize size = page.image.isNull() ? QPageSize(QPageSize::Letter)
                                                   : QPageSize(QSizeF(page.image.width() * 72.0 / kPhotoDpi,
                                                                      page.image.height() * 72.0 / kPhotoDpi),
                                                               QPageSize::Point, {}, QPageSize::ExactMatch);
        writer.setPageSize(size);
        // At 72 dpi one painter unit is one point; at kPhotoDpi one unit is one image pixel, so
        // the image drawn unscaled just fills its page.
        writer.setResolution(page.image.isNull() ? 72 : kPhotoDpi);
        // begin opens the first page and newPage each later one. Both use the size in force at
        // that moment, which is why it is set above and not after.
        if (i == 0 ? !painter.begin(&writer) : !writer.newPage()) throw std::runtime_error("no page");
        if (page.image.isNull()) {
            painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 18));
            painter.drawText(QPointF(72, 100), page.text);
        } else {
            painter.drawImage(QPointF(0, 0), page.image);
        }
    }
    // Finishes the file, which has to be complete before the caller hands the path to another
    // program.
    painter.end();
    return path;
}

// One page whose media box asks for a terapixel raster.
QString makeHugePagePdf(const QString& path) {
    // The objects refer to each other by their place in this list (2 is the page tree, 3 the page,
    // 4 its content, 5 the font), so a new one belongs at the end. Even at 100 dpi, each side of
    // the page would be about 13.9 million pixels.
    return writeRawPdf(path,
                       {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 10000000 10000000] /Contents 4 0 R "
                        "/Resources << /Font << /F1 5 0 R >> >> >>",
                        textContent("huge"), kHelvetica});
}

// Page sizes in points from pdfinfo, one per page.
QList<QSizeF> pageSizes(const QString& path) {
    const QString info = QString::fromUtf8(mustRun(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("999"), path}));
    QList<QSizeF> sizes;
    // The number class takes exponents too, because pdfinfo prints the huge page's 10000000 as
    // 1e+07.
    const QRegularExpression sizeLine(QStringLiteral(R"(^Page\s+\d+ size:\s+([\d.e+]+) x ([\d.e+]+))"));
    for (const QString& line : info.split(u'\n'))
        if (const auto m = sizeLine.match(line); m.hasMatch())
            sizes.append(QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()));
    return sizes;
}

// Pixel sizes of the images pdfimages lists, with the page each is on.
QList<std::pair<int, QSize>> listedImages(const QString& path) {
    const QStringList lines =
        QString::fromUtf8(mustRun(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})).split(u'\n');
    QList<std::pair<int, QSize>> images;
    // Skips the two heading lines. In each row, column 0 is the page and columns 3 and 4 are the
    // width and height.
    for (const QString& line : lines.mid(2)) {
        const QStringList f = line.simplified().split(u' ');
        // The output ends in a newline, so the last piece is empty and splits into a single field;
        // the size check drops it.
        if (f.size() > 4) images.append({f[0].toInt(), QSize(f[3].toInt(), f[4].toInt())});
    }
    return images;
}

// Renders one page, counted from 1, to gray. With -singlefile the output is named exactly
// stem.png, with no page number added. The image is loaded into memory before the temporary folder
// goes away.
QImage renderedPage(const QString& pdf, int page, int dpi) {
    QTemporaryDir dir;
    const QString stem = dir.filePath(QStringLiteral("p"));
    mustRun(QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QString::number(dpi), QStringLiteral("-f"),
                                         QString::number(page), QStringLiteral("-l"), QString::number(page),
                                         QStringLiteral("-singlefile"), QStringLiteral("-png"), pdf, stem});
    // One byte per pixel, as edgeMean needs to index a row by x. If the file can't be loaded the
    // image is null.
    return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
}

// The mean gray of a frame `share` of the image's sides wide along its edges.
double edgeMean(const QImage& gray, double share) {
    // At least one pixel wide, so a small share still measures something. A share of 0.5 leaves
    // out at most the single middle pixel, which makes the result the mean of the whole page.
    const int bx = std::max(1, int(gray.width() * share)), by = std::max(1, int(gray.height() * share));
    double sum = 0;
    qint64 count = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            if (x >= bx && x < gray.width() - bx && y >= by && y < gray.height() - by) continue;
            sum += row[x];
            ++count;
        }
    }
    // A null image gives 0 / 0, which is NaN and fails both the > and the < checks made on it.
    return sum / double(count);
}

// How many of the sheet's words tesseract reads on a page image.
int wordsRead(const QImage& page) {
    // One thread: its worker threads wait for each other by spinning, which on a busy machine
    // takes minutes.
    qputenv("OMP_THREAD_LIMIT", "1");
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("page.png"));
    page.save(file);
    const QString text = QString::fromUtf8(
        mustRun(QStringLiteral("tesseract"), {file, QStringLiteral("stdout"), QStringLiteral("-l"),
                                              QStringLiteral("eng"), QStringLiteral("quiet")}));
    int found = 0;
    // contains gives 0 or 1, so a word counts once however often it is read, and the result runs
    // from 0 to 16. Case matters: "Quarterly" needs its capital.
    for (const QString& word : kWords) found += text.contains(word);
    return found;
}

// Needs the English data as well as the program. The && keeps the program from being started when
// it wasn't found.
bool haveTesseract() {
    return !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty() &&
           runTool(QStringLiteral("tesseract"), {QStringLiteral("--list-langs")}).out.contains("eng");
}

// Lists hidden files too, so a leftover temporary file with a leading dot is noticed; subfolders
// are not listed. Inputs are matched by file name alone, so they should lie in this folder.
QStringList filesBeside(const QString& folder, const QStringList& inputs) {
    QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    for (const QString& input : inputs) names.removeAll(QFileInfo(input).fileName());
    return names;
}

}  // namespace

// QTest runs each slot once for every row its _data partner adds, or just once where there is
// none.
class TestPdfDeskew : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void straightensAPhotographedSheet_data();
    void straightensAPhotographedSheet();
    void unreadableInputsFail_data();
    void unreadableInputsFail();
    void cancellingLeavesNothing();
    void viewEditsTheResolution();
};

void TestPdfDeskew::straightensAPhotographedSheet_data() {
    // The column's type has to be the one QFETCH names, so the rows hold 100.0 and not 100.
    QTest::addColumn<double>("dpi");
    QTest::newRow("100 dpi") << 100.0;
    QTest::newRow("default 200 dpi") << 200.0;
}

// A photographed sheet, a vector text page, a page too large to render and the sheet again on a
// page shown turned a quarter, in one document: each sheet comes back in its own proportions as
// shown, on a page without a turn of its own that measures in points what its pixels cover at the
// resolution; the other two go over as they were, the text page still text.
void TestPdfDeskew::straightensAPhotographedSheet() {
    QFETCH(double, dpi);
    QTemporaryDir dir;
    const QImage photo = photographed(textSheet());
    const QString pages = makePdf(dir.filePath(QStringLiteral("pages.pdf")),
                                  {{photo, {}}, {{}, QStringLiteral("Typed words stay text")}});
    const QString huge = makeHugePagePdf(dir.filePath(QStringLiteral("huge.pdf")));
    const QString input = dir.filePath(QStringLiteral("scan.pdf"));
    // A file named without a range gives all its pages, so the order is photograph, text, huge
    // page, photograph. The rotation applies to page 4 of the assembled document, which is the
    // second photograph.
    mustRun(QStringLiteral("qpdf"),
            {QStringLiteral("--empty"), QStringLiteral("--pages"), pages, huge, pages, QStringLiteral("1"),
             QStringLiteral("--"), QStringLiteral("--rotate=+90:4"), input});

    PDFDeskewConfig config;
    config.dpi = dpi;
    const OperationResult result = runOperation<PDFDeskewOperation>({input}, &config);
    QCOMPARE(result.outputs.size(), 1);
    const QString output = result.outputs[0].path();
    QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("scan (deskewed).pdf"));
    QCOMPARE(qpdfCheck(output), 0);

    const QList<QSizeF> sizes = pageSizes(output);
    QCOMPARE(sizes.size(), 4);
    const QList<std::pair<int, QSize>> images = listedImages(output);
    // Two images for four pages also shows that the text page and the huge page were not
    // rasterised.
    QCOMPARE(images.size(), 2);
    QCOMPARE(images[0].first, 1);
    QCOMPARE(images[1].first, 4);
    const double sheet = double(kSheetWidth) / kSheetHeight;
    for (const auto& [page, pixels] : images) {
        const QSizeF points = sizes[page - 1];
        // For example, 1700 pixels at 200 dpi must give 612 points, and the same pixels at 100 dpi
        // 1224.
        QVERIFY(std::abs(points.width() - pixels.width() * 72 / dpi) < 0.01);
        QVERIFY(std::abs(points.height() - pixels.height() * 72 / dpi) < 0.01);
        const double aspect = double(pixels.width()) / pixels.height();
        // Upright the sheet is 850 / 1100, about 0.773. Page 4 is shown on its side, so its image
        // has to be 1100 / 850, about 1.294.
        const double wanted = page == 1 ? sheet : 1 / sheet;
        QVERIFY2(std::abs(aspect / wanted - 1) < 0.02,
                 qPrintable(QString::number(aspect) + u" vs " + QString::number(wanted)));
    }
    // The turned page is drawn turned; nothing is turned any more.
    const QString info = QString::fromUtf8(mustRun(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("4"), output}));
    QCOMPARE(info.count(QRegularExpression(QStringLiteral(R"(rot:\s+0\b)"))), 4);
    // The table is cut away: the page is paper to its edges, and the words are still on it.
    const QImage straight = renderedPage(output, 1, 100);
    // The table is about 62 in gray and paper 255, so the mean falls to 215 once roughly a fifth
    // of the frame is table.
    QVERIFY2(edgeMean(straight, 0.03) > 215, qPrintable(QString::number(edgeMean(straight, 0.03))));
    // The whole page's mean: a blank white page would give 255 and fail.
    QVERIFY(edgeMean(straight, 0.5) < 250);

    QCOMPARE(sizes[1], QSizeF(612, 792));
    QCOMPARE(sizes[2], QSizeF(10000000, 10000000));
    const QString fonts = QString::fromUtf8(mustRun(QStringLiteral("pdffonts"), {output}));
    // Without fonts there are already three pieces, the two headings and the empty one after the
    // last newline, so a fourth means a font row.
    QVERIFY(fonts.split(u'\n').size() > 3);  // two heading lines, then the fonts
    const QString text = pdftotext(output);
    QVERIFY(text.contains(QStringLiteral("Typed words stay text")));
    QVERIFY(text.contains(QStringLiteral("huge")));

    // Reading the words is slow: once, at the default resolution.
    if (dpi == 200 && haveTesseract()) {
        const int before = wordsRead(renderedPage(input, 1, int(dpi)));
        const int after = wordsRead(renderedPage(output, 1, int(dpi)));
        // At least 12 of the 16 words, and more than on the tilted page. The photograph must
        // therefore stay skewed enough to cost tesseract some words: if it read all 16 before, no
        // result could pass.
        QVERIFY2(after > before && after >= kWords.size() * 3 / 4,
                 qPrintable(QString::number(before) + u" → " + QString::number(after)));
    }
}

void TestPdfDeskew::unreadableInputsFail_data() {
    QTest::addColumn<QByteArray>("kind");
    QTest::addColumn<QString>("said");
    const QString unreadable = QStringLiteral("Couldn't read in.pdf.");
    // Ends in a space, as each row adds its own reason. The messages name in.pdf, so the test has
    // to use that file name.
    const QString refused = QStringLiteral("Zintu can't run this on these files. in.pdf ");
    QTest::newRow("not a PDF") << QByteArray("text") << unreadable;
    QTest::newRow("cut off") << QByteArray("cut") << unreadable;
    QTest::newRow("password") << QByteArray("password")
                              << refused +
                                     QStringLiteral(
                                         "needs a password \u2014 run Remove PDF Password on it first.");
    QTest::newRow("no pages") << QByteArray("empty") << refused + QStringLiteral("has no pages.");
}

void TestPdfDeskew::unreadableInputsFail() {
    QFETCH(QByteArray, kind);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("in.pdf"));
    const QString text =
        makeTextPdf(dir.filePath(QStringLiteral("text.pdf.src")), {QStringLiteral("Secret")});
    if (kind == "text") {
        writeFile(input, "just some notes");
    } else if (kind == "cut") {
        QFile file(text);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The first third keeps the header but loses the end of the file, where a PDF normally has
        // its cross-reference table and trailer.
        writeFile(input, file.read(file.size() / 3));
    } else if (kind == "password") {
        mustRun(QStringLiteral("qpdf"),
                {QStringLiteral("--encrypt"), QStringLiteral("user"), QStringLiteral("owner"),
                 QStringLiteral("256"), QStringLiteral("--"), text, input});
    } else {
        writeRawPdf(input, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
    }
    // The source document sits in the same folder, so it has to go before the folder is checked
    // for leftovers.
    QFile::remove(text);
    QCOMPARE(failureOf<PDFDeskewOperation>({input}).userMessage(), said);
    QCOMPARE(filesBeside(dir.path(), {input}), QStringList());
}

void TestPdfDeskew::cancellingLeavesNothing() {
    QTemporaryDir dir;
    // The second page leaves work to be done when the first one moves the fraction above zero.
    const QString input = makePdf(dir.filePath(QStringLiteral("two.pdf")),
                                  {{photographed(textSheet()), {}}, {{}, QStringLiteral("Second page")}});
    OperationContext context;
    Progress& progress = context.progress();
    // Cancelled once the first page is done.
    const auto token = progress.observeFraction([&progress] {
        // The check skips any notice that comes while the fraction is still zero, so the run isn't
        // cancelled before it has done something.
        if (progress.fractionCompleted() > 0) progress.cancel();
    });
    PDFDeskewConfig config;
    config.dpi = 100;
    QVERIFY_THROWS_EXCEPTION(CancellationError,
                             runOnInputs<PDFDeskewOperation>(inputsFor({input}), &config, context));
    progress.removeObserver(token);
    QCOMPARE(filesBeside(dir.path(), {input}), QStringList());
}

void TestPdfDeskew::viewEditsTheResolution() {
    QQmlEngine engine;
    PDFDeskewConfig config;
    QCOMPARE(config.dpi, 200.0);
    QQmlComponent component(&engine, PDFDeskewOperation::descriptor.view);
    // The cast gives null if the component failed to load or its root isn't an item, and the next
    // check then prints the QML error. view is declared after engine and config, so it is
    // destroyed first and its bindings never outlive them.
    std::unique_ptr<QQuickItem> view(qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QStringLiteral("config"), QVariant::fromValue(&config)},
                                               {QStringLiteral("inputs"), QStringList()}})));
    QVERIFY2(view, qPrintable(component.errorString()));
    QVERIFY(findText(view.get(), QStringLiteral("200 DPI")));
    QVERIFY(findText(
        view.get(),
        QStringLiteral("Detects the page edges and straightens them. Deskewed pages become images.")));
    QQuickItem* slider = findNamed(view.get(), QStringLiteral("dpiSlider"));
    QVERIFY(slider);
    QCOMPARE(slider->property("from").toDouble(), 100.0);
    QCOMPARE(slider->property("to").toDouble(), 400.0);
    QCOMPARE(slider->property("stepSize").toDouble(), 10.0);
    slider->setProperty("value", 310.0);
    // A Quick Controls slider emits moved only when a person moves it, not when value is set from
    // code, so the signal is sent by hand.
    QVERIFY(QMetaObject::invokeMethod(slider, "moved"));
    QCOMPARE(config.dpi, 310.0);
    // Set through the property system so the view hears of the change. The label cuts off the
    // fraction: 250.7 shows as 250, where rounding would give 251.
    config.setProperty("dpi", 250.7);
    QVERIFY(findText(view.get(), QStringLiteral("250 DPI")));
}

// Creates the application object before any test runs; drawing text and building Quick items both
// need it.
QTEST_MAIN(TestPdfDeskew)
#include "tst_pdf_deskew.moc"
