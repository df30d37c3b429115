/*
 * Runs the PDF n-up, booklet, resize and image extraction operations on small PDFs built on the
 * spot and checks what they write. The helpers at the top come in two kinds: builders that write
 * an input file from text, raw PDF objects or generated pictures, and readers that ask
 * command-line tools such as pdfinfo, pdfimages and pdftotext about a result. A typical test
 * builds an input in its own subfolder of one shared temporary directory, runs the operation, then
 * compares page counts, word positions or file bytes. Failure tests also list the output folder to
 * see that nothing stayed behind. Helpers throw on trouble, since Qt Test's checking macros return
 * from a void function and don't fit in functions that return a value.
 */
#include "FamilyViews.h"
#include "OperationRuns.h"
#include "PdfFixtures.h"
#include "operations/pdf/PDFNUpOperation.h"
#include "operations/pdf/PDFResizeOperation.h"
#include "operations/pdfimaging/ExtractImagesOperation.h"

#include "framework/OperationError.h"
#include "framework/OperationRunner.h"
#include "framework/OutputWriter.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

// The one output of a per-file run of one input; a failure fails the test with its message.
template <class T>
QString outputOf(const QString& path, OperationConfig* config = nullptr) {
    const OperationResult result = runOperation<T>({path}, config);
    // Failures are looked at before the output count, so a failing operation reports its own
    // message and not the vaguer "not one output".
    if (!result.failures.isEmpty()) throw std::runtime_error(result.failures.first().message.toStdString());
    if (result.outputs.size() != 1) throw std::runtime_error("not one output");
    return result.outputs.first().path();
}

// Keeps its defaults when a line of pdfinfo's text isn't recognised: zero pages and an invalid
// size, which then fail the caller's comparison.
struct PageInfo {
    int pages = 0;
    QSizeF size;  // of the page pdfinfo is asked about
};

PageInfo pdfinfo(const QString& path, int page = 1) {
    // Giving -f and -l, even for a single page, makes pdfinfo print "Page N size:" with the page
    // number in it. The size pattern below requires that number, so dropping the options would
    // leave the size unset.
    const QString info = QString::fromUtf8(mustRun(
        QStringLiteral("pdfinfo"),
        {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), path}));
    PageInfo result;
    static const QRegularExpression pages(QStringLiteral("^Pages:\\s+(\\d+)"),
                                          QRegularExpression::MultilineOption);
    static const QRegularExpression size(QStringLiteral("^Page\\s+\\d+ size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption);
    if (const auto m = pages.match(info); m.hasMatch()) result.pages = m.captured(1).toInt();
    if (const auto m = size.match(info); m.hasMatch())
        result.size = {m.captured(1).toDouble(), m.captured(2).toDouble()};
    return result;
}

// The lines of `pdfimages -list` after its two header lines: one per image drawn.
QStringList imagesListed(const QString& path) {
    // The text ends in a newline, so the split leaves an empty last entry that is removed below. A
    // PDF without images gives an empty list, which the layout tests take as proof that pages were
    // not turned into pictures.
    QStringList lines =
        QString::fromUtf8(mustRun(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path})).split(u'\n');
    lines = lines.mid(2);
    lines.removeAll(QString());
    return lines;
}

// The text in a region of one page, the region in points from the page's top left.
QString textIn(const QString& path, int page, const QRectF& region) {
    // The crop options count pixels at pdftotext's default of 72 per inch, so one pixel is one
    // point and the region needs rounding but no scaling. The final simplified() also strips line
    // ends and the form feed, so a blank region compares equal to an empty string.
    return pdftotext(path, {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"),
                            QString::number(page), QStringLiteral("-x"), QString::number(qRound(region.x())),
                            QStringLiteral("-y"), QString::number(qRound(region.y())), QStringLiteral("-W"),
                            QString::number(qRound(region.width())), QStringLiteral("-H"),
                            QString::number(qRound(region.height()))})
        .simplified();
}

// A word with its box. The y values grow downwards here, unlike the PDF coordinates that nupCell
// works in.
struct Word {
    QString text;
    QRectF box;
};

// The words pdftotext finds, with their boxes (points, from the top left of their page).
QList<Word> words(const QString& path, int page = 1) {
    const QString html =
        pdftotext(path, {QStringLiteral("-bbox"), QStringLiteral("-f"), QString::number(page),
                         QStringLiteral("-l"), QString::number(page)});
    // Depends on the order in which pdftotext writes the four attributes. The word is taken as it
    // stands in the markup, so characters that HTML escapes would stay escaped; the test words are
    // plain letters and digits.
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> found;
    for (auto it = word.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        found.append({m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                            QPointF(m.captured(3).toDouble(), m.captured(4).toDouble()))});
    }
    return found;
}

// Returns the box of the first word that equals the text exactly. A missing word gives an empty
// box, so check isEmpty() before trusting a size or ratio made from it.
QRectF boxOf(const QString& path, const QString& text, int page = 1) {
    for (const Word& w : words(path, page)) {
        if (w.text == text) return w.box;
    }
    return {};
}

// Pages named "P1", "P2", ... in large type, one word each, on pages of `size` points.
QString numberedPdf(const QString& path, int count, QSizeF size = {612, 792}) {
    QStringList texts;
    for (int i = 1; i <= count; ++i) texts.append(QStringLiteral("P") + QString::number(i));
    return makeTextPdf(path, texts, QPageSize(size, QPageSize::Point));
}

// A page whose text field holds a value without an appearance for it, and a square annotation
// whose appearance writes a word: neither is page content until it is burnt in.
QString pdfWithFieldAndAnnotation(const QString& path) {
    // Object numbers follow the order of this list, starting at 1: the page is 3, the font 4, the
    // field 5, the page content 6, the square 7 and its appearance 8. Inserting an object means
    // renumbering the references. The appearance's box of 228 by 60 equals the square's rectangle
    // (300 - 72 by 360 - 300), so its word is drawn unscaled.
    return writeRawPdf(
        path,
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [5 0 R] /NeedAppearances true "
         "/DA (/Helv 12 Tf 0 g) /DR << /Font << /Helv 4 0 R >> >> >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 6 0 R "
         "/Resources << /Font << /F1 4 0 R >> >> /Annots [5 0 R 7 0 R] >>",
         kHelvetica,
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Fieldvalue) /DA (/Helv 12 Tf 0 g) "
         "/Rect [72 500 300 530] /P 3 0 R /F 4 >>",
         textContent("Content"),
         "<< /Type /Annot /Subtype /Square /Rect [72 300 300 360] /F 4 /AP << /N 8 0 R >> >>",
         streamObject("BT /F1 18 Tf 10 20 Td (Noted) Tj ET",
                      "/Type /XObject /Subtype /Form /BBox [0 0 228 60] /Resources << /Font << /F1 4 0 R "
                      ">> >>")});
}

// An image XObject: its dictionary entries besides /Type, /Subtype and /Length, and its data.
struct RawImage {
    QByteArray dictionary;
    QByteArray data;
};

// What remains after the four length bytes is a plain zlib stream, the form /FlateDecode reads.
QByteArray deflated(const QByteArray& data) { return qCompress(data).mid(4); }  // zlib, no length prefix

// An 8-bit image stored with Flate.
RawImage flateImage(int width, int height, const QByteArray& samples, const QByteArray& colourSpace,
                    const QByteArray& extra = {}) {
    // The samples are not checked against the width and height, which lets a test store more data
    // than the image needs. Entries in `extra` go last in the dictionary, for example a /Decode
    // array.
    return {"/Width " + QByteArray::number(width) + " /Height " + QByteArray::number(height) +
                " /BitsPerComponent 8 /ColorSpace " + colourSpace + " /Filter /FlateDecode " + extra,
            deflated(samples)};
}

QByteArray jpegOf(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Saving returns false when Qt has no JPEG plugin. Throwing here keeps an empty stream from
    // being embedded and failing later in a less obvious place.
    if (!image.save(&buffer, "JPEG", 90)) throw std::runtime_error("no JPEG writer");
    return bytes;
}

// The dictionary promises three colour components, so the picture passed in must be a colour one,
// as gradient() makes. JPEG loses detail, so tests compare the stored bytes and not the pixels.
RawImage jpegImage(const QImage& image) {
    return {"/Width " + QByteArray::number(image.width()) + " /Height " + QByteArray::number(image.height()) +
                " /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /DCTDecode",
            jpegOf(image)};
}

// Gives the same picture for the same arguments and shifts red and green with the seed. With seed
// 1 the pixel at (2, 1) is red 15, green 8, blue 3. Tests rely on this both to get different
// pictures and to repeat one in a second file.
QImage gradient(int width, int height, int seed) {
    QImage image(width, height, QImage::Format_RGB888);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb((x * 7 + seed) % 256, (y * 5 + seed * 3) % 256, (x + y) % 256));
    return image;
}

// Copies row by row because QImage pads its lines to four bytes: a 30-pixel row has 90 bytes of
// samples in a 92-byte line, and the padding would shift the following rows. The image must be
// Format_RGB888, three bytes a pixel.
QByteArray rgbSamples(const QImage& image) {
    QByteArray samples;
    for (int y = 0; y < image.height(); ++y)
        samples += QByteArray(reinterpret_cast<const char*>(image.constScanLine(y)), image.width() * 3);
    return samples;
}

// Pages that draw the images they list (indexes into `images`), each on its own.
QString imagesPdf(const QString& path, const QList<RawImage>& images, const QList<QList<int>>& pages) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Object 1 is the catalog, 2 the page tree, then come the images, then two objects per page:
    // the page and its content. With five images and three pages, the images are 3 to 7 and the
    // pages 8, 10 and 12, with contents 9, 11 and 13. The append order below has to keep to this.
    const int firstImage = 3, firstPage = firstImage + int(images.size());
    QList<QByteArray> objects{"<< /Type /Catalog /Pages 2 0 R >>"};
    QByteArray kids;
    for (int p = 0; p < pages.size(); ++p) kids += QByteArray::number(firstPage + 2 * p) + " 0 R ";
    objects.append("<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages.size()) + " >>");
    for (const RawImage& image : images)
        objects.append(streamObject(image.data, "/Type /XObject /Subtype /Image " + image.dictionary));
    for (int p = 0; p < pages.size(); ++p) {
        QByteArray names, content;
        for (int index : pages[p]) {
            const QByteArray name = "/Im" + QByteArray::number(index);
            // The resource name carries the image's index, so sorting by name gives the order of
            // `images` as long as there are no more than ten.
            names += name + ' ' + QByteArray::number(firstImage + index) + " 0 R ";
            // Counting the "Do" operators written so far gives the image's place in the row: x is
            // 20 for the first, 130 for the second, 240 for the third. Each is a 100-point square,
            // so 10 points stay between neighbours.
            content += "q 100 0 0 100 " + QByteArray::number(20 + 110 * (content.count("Do"))) + " 400 cm " +
                       name + " Do Q\n";
        }
        objects.append("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents " +
                       QByteArray::number(firstPage + 2 * p + 1) + " 0 R /Resources << /XObject << " + names +
                       ">> >> >>");
        objects.append(streamObject(content));
    }
    return writeRawPdf(path, objects);
}

// Distinct image objects `pdfimages -list` finds drawn, by object number.
int distinctImagesListed(const QString& path) {
    // An image drawn on several pages has a line for each, and the set folds them into one. In
    // pdfimages' table column 2 is the type and column 10 the object number; asking for "image"
    // leaves out masks, which are listed with other types.
    QSet<QString> objects;
    for (const QString& line : imagesListed(path)) {
        const QStringList fields = line.simplified().split(u' ');
        if (fields.size() > 11 && fields[2] == QStringLiteral("image")) objects.insert(fields[10]);
    }
    return int(objects.size());
}

QStringList filesIn(const QString& folder) {
    // Hidden files are included so that a leftover temporary file with a dot name would show up
    // too. Sorting by name gives a list that can be compared directly.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// A set of content hashes compares two folders whatever the files are called or how they are
// ordered. Files with equal bytes count once.
QSet<QByteArray> hashesOf(const QString& folder, const QString& pattern) {
    QSet<QByteArray> hashes;
    for (const QString& name : QDir(folder).entryList({pattern}, QDir::Files))
        hashes.insert(sha256(folder + u'/' + name));
    return hashes;
}

OperationResult extractImages(const QStringList& paths, const QString& outputFolder,
                              OperationContext context = OperationContext()) {
    // A context without an output directory is replaced by one that points at outputFolder; a
    // context that has one is kept, and its directory is used. To read the status after the run,
    // pass a context with the directory already set, as extractImagesAsStored does, because a
    // replaced one never reaches the caller. An OperationError passes through, which the failure
    // tests count on.
    QDir().mkpath(outputFolder);
    if (context.outputDirectory().isEmpty()) context = OperationContext(1, outputFolder);
    return runOperation<ExtractImagesOperation>(paths, nullptr, context);
}

// The outputs of a run that must succeed; its failure fails the test with its message.
OperationResult mustExtract(const QStringList& paths, const QString& outputFolder,
                            OperationContext context = OperationContext()) {
    try {
        return extractImages(paths, outputFolder, context);
    } catch (const OperationError& error) {
        throw std::runtime_error(error.userMessage().toStdString());
    }
}

}  // namespace

// The tests share one temporary directory and avoid each other by working in subfolders of their
// own. A slot ending in _data supplies the rows for the slot of the same name, which runs once per
// row.
class PdfLayoutTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // If this check fails, Qt Test skips the remaining test functions, so they need not check the
    // directory themselves.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The page count is rounded up to a multiple of four, N, since a folded sheet carries four
    // pages. Output pages then pair from the outside in: (N, 1), (2, N - 1), (N - 2, 3), (4, N -
    // 3) and so on. Numbers beyond the real page count are blank.
    void bookletOrderFollowsTheFold_data() {
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("sheets");  // (left, right) per output page, pages from 1, "-" blank
        QTest::newRow("1") << 1 << "-,1 -,-";
        QTest::newRow("2") << 2 << "-,1 2,-";
        QTest::newRow("3") << 3 << "-,1 2,3";
        QTest::newRow("4") << 4 << "4,1 2,3";
        // Five pages round up to eight, whose order is 8,1 2,7 6,3 4,5. Pages 6, 7 and 8 don't
        // exist, which leaves the blanks shown here.
        QTest::newRow("5") << 5 << "-,1 2,- -,3 4,5";
        QTest::newRow("8") << 8 << "8,1 2,7 6,3 4,5";
        QTest::newRow("9") << 9 << "-,1 2,- -,3 4,9 8,5 6,7";
    }
    void bookletOrderFollowsTheFold() {
        QFETCH(int, pages);
        QFETCH(QString, sheets);
        QStringList cells;
        // Slot pages count from 0 while the table counts from 1, hence the + 1. The page of a
        // blank slot is not looked at.
        for (const ImpositionSlot& slot : bookletOrder(pages))
            cells.append(slot.blank ? QStringLiteral("-") : QString::number(slot.page + 1));
        QStringList got;
        // Two neighbouring slots, left then right, make one output page.
        for (qsizetype i = 0; i + 1 < cells.size(); i += 2) got.append(cells[i] + u',' + cells[i + 1]);
        QCOMPARE(got.join(u' '), sheets);
        QVERIFY(bookletOrder(0).isEmpty());
    }

    void cellsFillTheSheetLeftToRightTopToBottom() {
        const QSizeF letter(612, 792), landscape(792, 612);
        // The expected numbers come from a 16-point margin and a 10-point gap between cells: (792
        // - 32 - 10) / 2 = 375 wide and 612 - 32 = 580 high. The second cell starts at 16 + 375 +
        // 10 = 401.
        QCOMPARE(nupCell(landscape, 2, 1, 0), QRectF(16, 16, 375, 580));
        QCOMPARE(nupCell(landscape, 2, 1, 1), QRectF(401, 16, 375, 580));
        // The origin is the sheet's bottom left, as in PDF, so the first cell of the top row has
        // the larger y: 16 + 375 + 10 = 401. Cell 3, the last, sits at y 16.
        QCOMPARE(nupCell(letter, 2, 2, 0), QRectF(16, 401, 285, 375));
        QCOMPARE(nupCell(letter, 2, 2, 3), QRectF(311, 16, 285, 375));
        QCOMPARE(nupCell(letter, 2, 3, 5).size(), QSizeF(285, (792 - 32 - 20) / 3.0));
        QCOMPARE(nupCell(letter, 3, 3, 4).size(), QSizeF((612 - 32 - 20) / 3.0, (792 - 32 - 20) / 3.0));
        // QRectF's bottomRight() adds the height to y. With y growing upwards that is the cell's
        // upper right corner: 16 plus one cell height, and 612 - 16 = 596 across, even for this
        // lowest cell.
        QCOMPARE(nupCell(letter, 3, 3, 8).bottomRight(), QPointF(596, 16 + (792 - 32 - 20) / 3.0));
    }

    // Sheet size and count for each layout, the pages still vector and the file sound.
    void nupSheets_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QSizeF>("pageSize");
        QTest::addColumn<QSizeF>("sheet");
        QTest::addColumn<int>("sheets");
        const QSizeF letter(612, 792), landscape(792, 612);
        // The input has ten pages, so the counts are 10 divided by the cells per sheet, rounded
        // up: 5, 3, 2 and 2. The booklet pads 10 to 12 pages and puts two on an output page, which
        // makes 6.
        QTest::newRow("2-up") << int(PDFNUpConfig::Mode::twoUp) << letter << landscape << 5;
        QTest::newRow("4-up") << int(PDFNUpConfig::Mode::fourUp) << letter << letter << 3;
        QTest::newRow("6-up") << int(PDFNUpConfig::Mode::sixUp) << letter << letter << 2;
        QTest::newRow("9-up") << int(PDFNUpConfig::Mode::nineUp) << letter << letter << 2;
        QTest::newRow("booklet") << int(PDFNUpConfig::Mode::booklet) << letter << landscape << 6;
        // Landscape pages do not turn the sheet: the 4-up sheet stays upright.
        QTest::newRow("landscape pages, 4-up") << int(PDFNUpConfig::Mode::fourUp) << landscape << letter << 3;
    }
    void nupSheets() {
        QFETCH(int, mode);
        QFETCH(QSizeF, pageSize);
        QFETCH(QSizeF, sheet);
        QFETCH(int, sheets);
        // The row's tag goes into the folder name because all rows use the file name doc.pdf and
        // would otherwise share one input and one output name.
        const QString input = numberedPdf(
            m_dir.filePath(QStringLiteral("nup-%1/doc.pdf").arg(QTest::currentDataTag())), 10, pageSize);
        PDFNUpConfig config;
        config.mode = PDFNUpConfig::Mode(mode);
        const QString output = outputOf<PDFNUpOperation>(input, &config);
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("doc (nup).pdf"));
        const PageInfo info = pdfinfo(output);
        QCOMPARE(info.pages, sheets);
        QCOMPARE(info.size, sheet);
        // No images listed means the pages were placed as vector content; a page drawn as a
        // picture would be listed here.
        QVERIFY(imagesListed(output).isEmpty());
        QCOMPARE(qpdfCheck(output), 0);
        const QString text = pdftotext(output);
        for (int i = 1; i <= 10; ++i) QVERIFY2(text.contains(QStringLiteral("P%1").arg(i)), qPrintable(text));
    }

    // Default 2-up: pages 1 and 2 left and right on the first sheet, the odd last page alone on
    // the left; each Letter page shrunk by 375 / 612, never enlarged.
    void twoUpPlacesPagesInOrder() {
        const QString input = numberedPdf(m_dir.filePath(QStringLiteral("twoup/doc.pdf")), 3);
        const QString output = outputOf<PDFNUpOperation>(input);
        QCOMPARE(pdfinfo(output).pages, 2);
        // The two halves of a landscape Letter sheet, 792 / 2 = 396 points each. They are wider
        // than the cells, so text anywhere in a cell falls inside its half.
        const QRectF left(0, 0, 396, 612), right(396, 0, 396, 612);
        QCOMPARE(textIn(output, 1, left), QStringLiteral("P1"));
        QCOMPARE(textIn(output, 1, right), QStringLiteral("P2"));
        QCOMPARE(textIn(output, 2, left), QStringLiteral("P3"));
        QCOMPARE(textIn(output, 2, right), QString());
        // The ratio of the word's heights gives the scale of the whole page. The cell is 375 by
        // 580, so width allows 375 / 612 = 0.613 and height 580 / 792 = 0.732; the smaller one
        // wins and the page fits both ways.
        const double scale =
            boxOf(output, QStringLiteral("P1")).height() / boxOf(input, QStringLiteral("P1")).height();
        QVERIFY2(qAbs(scale - 375.0 / 612) < 0.01, qPrintable(QString::number(scale)));

        // A later page smaller than its cell keeps its size.
        const QString small =
            makeTextPdf(m_dir.filePath(QStringLiteral("twoup-small/small.pdf")), {QStringLiteral("Small")},
                        QPageSize(QSizeF(160, 160), QPageSize::Point));
        const QString mixed = m_dir.filePath(QStringLiteral("twoup-small/mixed.pdf"));
        // Builds a file from page 1 of the three-page document followed by the small page. The
        // Letter page has to come first so that the small one lands in the right cell of a
        // landscape Letter sheet.
        mustRun(QStringLiteral("qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"), input,
                                         QStringLiteral("1"), small, QStringLiteral("--"), mixed});
        const QString mixedOut = outputOf<PDFNUpOperation>(mixed);
        QCOMPARE(pdfinfo(mixedOut).size, QSizeF(792, 612));
        // The small page is 160 points wide, so its centre is at 80. The right cell's centre is
        // 401 + 187.5 = 588.5, so centring moves the word by 508.5 points, and its height must not
        // change.
        const QRectF before = boxOf(small, QStringLiteral("Small")),
                     after = boxOf(mixedOut, QStringLiteral("Small"));
        QVERIFY(!after.isEmpty());
        QVERIFY2(qAbs(after.height() - before.height()) < 0.1, qPrintable(QString::number(after.height())));
        // Centred in the right cell (x 401 to 776).
        QVERIFY(qAbs(after.center().x() - before.center().x() - (401 + 375 / 2.0 - 80)) < 0.5);
    }

    // Each output page of a 5-page booklet holds the Part's pages, left and right.
    void bookletSheetsReadInFoldOrder() {
        const QString input = numberedPdf(m_dir.filePath(QStringLiteral("booklet/doc.pdf")), 5);
        PDFNUpConfig config;
        config.mode = PDFNUpConfig::Mode::booklet;
        const QString output = outputOf<PDFNUpOperation>(input, &config);
        QCOMPARE(pdfinfo(output).pages, 4);
        const QRectF left(0, 0, 396, 612), right(396, 0, 396, 612);
        // Two entries per output page, left then right, matching the five-page row of
        // bookletOrderFollowsTheFold_data. An empty string stands for a blank half.
        const QStringList expected{QString(), "P1", "P2", QString(), QString(), "P3", "P4", "P5"};
        for (int sheet = 0; sheet < 4; ++sheet) {
            QCOMPARE(textIn(output, sheet + 1, left), expected[sheet * 2]);
            QCOMPARE(textIn(output, sheet + 1, right), expected[sheet * 2 + 1]);
        }
    }

    // A filled-in field and an annotation's appearance are page content on the sheets.
    void nupKeepsFieldValuesAndAnnotations() {
        const QString input = pdfWithFieldAndAnnotation(m_dir.filePath(QStringLiteral("annotated/doc.pdf")));
        // The one input page makes a single 2-up sheet but two booklet pages, the second of them
        // blank, so both layouts are tried on the same annotations.
        for (auto mode : {PDFNUpConfig::Mode::twoUp, PDFNUpConfig::Mode::booklet}) {
            PDFNUpConfig config;
            config.mode = mode;
            const QString output = outputOf<PDFNUpOperation>(input, &config);
            const QString text = pdftotext(output);
            QVERIFY2(text.contains(QStringLiteral("Content")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Fieldvalue")), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Noted")), qPrintable(text));
            QCOMPARE(qpdfCheck(output), 0);
        }
        // Resizing burns them in too.
        const QString resized = outputOf<PDFResizeOperation>(input);
        QVERIFY(pdftotext(resized).contains(QStringLiteral("Fieldvalue")));
        QVERIFY(pdftotext(resized).contains(QStringLiteral("Noted")));
    }

    void resizeSheets_data() {
        QTest::addColumn<QSizeF>("pageSize");
        QTest::addColumn<QString>("paper");
        QTest::addColumn<QString>("orientation");
        QTest::addColumn<QSizeF>("sheet");
        // The scale is the smaller of sheet width over page width and sheet height over page
        // height, and at most 1. For Letter on A4 that is the width, 595.28 / 612 = 0.973, as the
        // height alone would allow 1.063.
        QTest::addColumn<double>("scale");  // of the content
        QTest::newRow("Letter to A4 (default)") << QSizeF(612, 792) << "A4"
                                                << "Auto" << QSizeF(595.28, 841.89) << 595.28 / 612;
        QTest::newRow("landscape page, auto") << QSizeF(792, 612) << "A4"
                                              << "Auto" << QSizeF(841.89, 595.28) << 595.28 / 612;
        // A square page has no direction of its own, and Auto then gives an upright sheet. The
        // width limits the scale: 612 / 700 = 0.874.
        QTest::newRow("square page, auto") << QSizeF(700, 700) << "Letter"
                                           << "Auto" << QSizeF(612, 792) << 612.0 / 700;
        QTest::newRow("portrait on Letter landscape") << QSizeF(612, 792) << "Letter"
                                                      << "Landscape" << QSizeF(792, 612) << 612.0 / 792;
        // A3 is about twice as wide and high as A5, so the content would fit at 2.0. The expected
        // 1.0 holds the rule that pages are shrunk but never enlarged.
        QTest::newRow("A5 content on A3 keeps its size") << QSizeF(419.53, 595.28) << "A3"
                                                         << "Portrait" << QSizeF(841.89, 1190.55) << 1.0;
    }
    void resizeSheets() {
        QFETCH(QSizeF, pageSize);
        QFETCH(QString, paper);
        QFETCH(QString, orientation);
        QFETCH(QSizeF, sheet);
        QFETCH(double, scale);
        const QString input = numberedPdf(
            m_dir.filePath(QStringLiteral("resize-%1/report.pdf").arg(QTest::currentDataTag())), 3, pageSize);
        PDFResizeConfig config;
        config.setPaperName(paper);
        config.setOrientationName(orientation);
        // The names must read back exactly as they were set, since the status text below is built
        // from the paper name too.
        QCOMPARE(config.paperName(), paper);
        QCOMPARE(config.orientationName(), orientation);
        OperationContext context;
        // Runs the operation directly, not through outputOf, because the status message has to be
        // read from the context afterwards.
        const OperationResult result = runOperation<PDFResizeOperation>({input}, &config, context);
        QCOMPARE(result.failures.size(), 0);
        const QString output = result.outputs.first().path();
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("report (resized).pdf"));
        QCOMPARE(context.status(), QStringLiteral("Resized report.pdf to ") + paper);
        // Looks at the third and last page, so a resize that reached only the first page would
        // fail here.
        const PageInfo info = pdfinfo(output, 3);
        QCOMPARE(info.pages, 3);
        QCOMPARE(info.size, sheet);
        QVERIFY(imagesListed(output).isEmpty());
        QCOMPARE(qpdfCheck(output), 0);
        const QRectF before = boxOf(input, QStringLiteral("P3"), 3),
                     after = boxOf(output, QStringLiteral("P3"), 3);
        QVERIFY(!after.isEmpty());
        QVERIFY2(qAbs(after.height() / before.height() - scale) < 0.01,
                 qPrintable(QString::number(after.height() / before.height())));
    }

    // A page turned by /Rotate 90 is placed as a viewer shows it: its horizontal line of text
    // reads from bottom to top there, and on the sheet too.
    void rotatedPagesArePlacedAsShown() {
        const QString plain = makeTextPdf(m_dir.filePath(QStringLiteral("rotate/plain.pdf")),
                                          {QStringLiteral("Sideways"), QStringLiteral("Sideways")},
                                          QPageSize(QSizeF(612, 792), QPageSize::Point));
        const QString rotated = m_dir.filePath(QStringLiteral("rotate/doc.pdf"));
        editPdf(plain, rotated, [](QPDF& pdf) {
            // Both pages are turned by changing the page dictionary alone; the content stays as it
            // was, so the turn is purely a matter of how the page is shown.
            for (QPDFObjectHandle page : pdf.getAllPages())
                page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(90));
        });
        // Tells upright text from sideways text by its box: a horizontal word is wider than high,
        // a turned one more than twice as high as wide. A word that isn't found counts as not
        // standing.
        const auto standing = [](const QString& path) {
            const QRectF box = boxOf(path, QStringLiteral("Sideways"));
            return !box.isEmpty() && box.height() > 2 * box.width();
        };
        // These two checks prove the measure on the inputs, flat before the turn and standing
        // after it, before it is used to judge the outputs.
        QVERIFY(!standing(plain));
        QVERIFY(standing(rotated));
        const QString resized = outputOf<PDFResizeOperation>(rotated);
        QVERIFY(standing(resized));
        // Shown 792 wide, the page is shrunk to the A4 sheet's width.
        const double scale = boxOf(resized, QStringLiteral("Sideways")).height() /
                             boxOf(rotated, QStringLiteral("Sideways")).height();
        // Since the text runs upwards, the height of its box is the word's length, and its ratio
        // gives the scale: 595.28 / 792 = 0.752.
        QVERIFY2(qAbs(scale - 595.28 / 792) < 0.01, qPrintable(QString::number(scale)));
        QVERIFY(standing(outputOf<PDFNUpOperation>(rotated)));
    }

    // A document qpdf cannot draw fails the file and leaves nothing in the folder.
    void failedRunLeavesNoOutput() {
        // Input and output share this folder, so a listing that holds just the input shows that
        // nothing was left.
        const QString folder = m_dir.filePath(QStringLiteral("broken"));
        QDir().mkpath(folder);
        const QString input =
            writeRawPdf(folder + QStringLiteral("/doc.pdf"),
                        {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
                         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
                         streamObject("this is not deflated at all", "/Filter /FlateDecode")});
        for (OperationConfig* config :
             std::initializer_list<OperationConfig*>{new PDFNUpConfig, new PDFResizeConfig}) {
            // Takes ownership at the start of the pass, so the configuration is freed however the
            // pass ends, also through the catch.
            std::unique_ptr<OperationConfig> owned(config);
            try {
                // The operation is a template argument and has to be chosen in code, so the
                // configuration's type decides which one runs. With its only input failing, the
                // run throws an OperationError, which the catch below examines.
                if (qobject_cast<PDFNUpConfig*>(config))
                    runOperation<PDFNUpOperation>({input}, config);
                else
                    runOperation<PDFResizeOperation>({input}, config);
                QFAIL("the run did not fail");
            } catch (const OperationError& error) {
                QVERIFY2(error.userMessage().contains(QStringLiteral("page 1 can't be decoded")),
                         qPrintable(error.userMessage()));
            }
            QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden),
                     QStringList{QStringLiteral("doc.pdf")});
        }
        // A run cancelled before its first sheet writes nothing either.
        const QString good = numberedPdf(folder + QStringLiteral("/good.pdf"), 4);
        OperationContext context;
        // Cancelled before the run starts, so the operation finds the request already set the
        // first time it looks.
        context.progress().cancel();
        PDFNUpConfig config;
        QVERIFY_THROWS_EXCEPTION(CancellationError, runOperation<PDFNUpOperation>({good}, &config, context));
        // The two files are the inputs, doc.pdf and good.pdf.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 2);
    }

    // Stored JPEGs come out as pdfimages -j writes them, each object once however many pages
    // draw it; a Flate RGB image comes out pixel for pixel; two images alike in their first rows
    // are two files.
    void extractImagesAsStored() {
        const QImage photo = gradient(64, 48, 1), other = gradient(40, 40, 9);
        // The second picture starts as a copy, and changing a pixel detaches it from the first.
        // They then differ only at (10, 20), so a comparison that stops after the first rows would
        // take them for one image.
        QImage below = gradient(32, 32, 5), belowChanged = below;
        belowChanged.setPixel(10, 20, qRgb(255, 0, 0));
        const QImage flat = gradient(30, 20, 3);
        const QString input =
            imagesPdf(m_dir.filePath(QStringLiteral("extract/report.pdf")),
                      {jpegImage(photo), jpegImage(other), flateImage(30, 20, rgbSamples(flat), "/DeviceRGB"),
                       flateImage(32, 32, rgbSamples(below), "/DeviceRGB"),
                       flateImage(32, 32, rgbSamples(belowChanged), "/DeviceRGB")},
                      {{0, 2}, {0, 1}, {3, 4}});
        const QString out = m_dir.filePath(QStringLiteral("extract/out"));
        // Has its output directory set, so extractImages keeps this context and its status can be
        // read after the run.
        OperationContext context(1, out);
        const OperationResult result = mustExtract({input}, out, context);
        // The three pages draw six images, but image 0 is on the first two pages, so five files
        // are expected: two JPEGs and three PNGs.
        QCOMPARE(result.outputs.size(), 5);
        QCOMPARE(result.outputs.size(), distinctImagesListed(input));
        QCOMPARE(result.summary.value_or(QString()), QStringLiteral("Extracted 5 images."));
        QCOMPARE(context.status(), QStringLiteral("Scanning report.pdf\u2026"));
        QVERIFY(filesIn(out).contains(QStringLiteral("report (image, 1).jpg")));
        QCOMPARE(filesIn(out).filter(QStringLiteral(".jpg")).size(), 2);
        QCOMPARE(filesIn(out).filter(QStringLiteral(".png")).size(), 3);

        const QString reference = m_dir.filePath(QStringLiteral("extract/reference"));
        QDir().mkpath(reference);
        // With -j, pdfimages writes a stored JPEG's data to a .jpg file and other images in
        // another format, so the .jpg files alone serve as the reference.
        mustRun(QStringLiteral("pdfimages"),
                {QStringLiteral("-j"), input, reference + QStringLiteral("/ref")});
        const QSet<QByteArray> stored = hashesOf(reference, QStringLiteral("*.jpg"));
        QCOMPARE(stored.size(), 2);  // the shared JPEG is drawn twice
        QCOMPARE(hashesOf(out, QStringLiteral("*.jpg")), stored);

        // The Flate images, pixel for pixel, and the two alike in their first row both there.
        QList<QImage> pngs;
        for (const QString& name : QDir(out).entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name))
            pngs.append(QImage(out + u'/' + name).convertToFormat(QImage::Format_RGB888));
        // Looks for the picture among all PNGs, so the test doesn't depend on which number a file
        // got. Both sides are RGB888, because images of different formats don't compare equal.
        const auto found = [&](const QImage& wanted) {
            return std::any_of(pngs.begin(), pngs.end(), [&](const QImage& png) { return png == wanted; });
        };
        QVERIFY(found(flat));
        QVERIFY(found(below));
        QVERIFY(found(belowChanged));
    }

    // Decode arrays, palettes, CMYK and 16-bit and 1-bit samples come out as a viewer shows them;
    // data longer than an image needs is no damage.
    void extractImagesDecodesSamples() {
        // Sixteen grey samples, 0, 16, 32 up to 240. The image's /Decode [1 0] turns them round,
        // so sample 16 has to come out as 239.
        QByteArray ramp;
        for (int i = 0; i < 16; ++i) ramp += char(i * 16);
        // Two rows of four pixels, the first without ink and the second with black ink only. The
        // length 4 must be given for the second, as the literal starts with a zero byte and would
        // otherwise count as empty.
        QByteArray cmyk;
        for (int i = 0; i < 4; ++i) cmyk += QByteArray(4, 0);             // white
        for (int i = 0; i < 4; ++i) cmyk += QByteArray("\0\0\0\xff", 4);  // black
        // Four 16-bit samples at their highest value, which have to come out as white in 8 bits.
        QByteArray wide;
        for (int i = 0; i < 4; ++i) wide += QByteArray("\xff\xff", 2);
        // The palette image holds the indexes 0 and 1 into a table of two colours, red FF0000 and
        // green 00FF00. The last image needs four bytes and gets 100000 more of noise, which must
        // not be taken for damage.
        const QString input =
            imagesPdf(m_dir.filePath(QStringLiteral("decode/doc.pdf")),
                      {flateImage(16, 1, ramp, "/DeviceGray", "/Decode [1 0]"),
                       flateImage(2, 1, QByteArray("\x00\x01", 2), "[/Indexed /DeviceRGB 1 <FF000000FF00>]"),
                       flateImage(4, 2, cmyk, "/DeviceCMYK"),
                       {"/Width 4 /Height 1 /BitsPerComponent 16 /ColorSpace /DeviceGray", wide},
                       {"/Width 8 /Height 1 /ImageMask true", QByteArray("\x0f", 1)},
                       flateImage(4, 1, QByteArray(4, '\x80') + noise(100000), "/DeviceGray")},
                      {{0, 1, 2, 3, 4, 5}});
        const QString out = m_dir.filePath(QStringLiteral("decode/out"));
        QCOMPARE(mustExtract({input}, out).outputs.size(), 6);
        // File numbers start at 1, so image(1) is the file made from Im0. Converting to RGB888
        // lets grey, palette and colour files be read the same way.
        const auto image = [&](int n) {
            return QImage(out + QStringLiteral("/doc (image, %1).png").arg(n))
                .convertToFormat(QImage::Format_RGB888);
        };
        // Sorted by resource name: Im0 ... Im4.
        const QImage inverted = image(1);
        QCOMPARE(inverted.size(), QSize(16, 1));
        for (int x = 0; x < 16; ++x) QCOMPARE(qGray(inverted.pixel(x, 0)), 255 - x * 16);
        QCOMPARE(image(2).pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(image(2).pixel(1, 0), qRgb(0, 255, 0));
        const QImage converted = image(3);
        // The bounds are loose because the exact result of turning CMYK into RGB is not what is
        // tested, only that no ink looks light and black ink looks dark.
        QVERIFY(qGray(converted.pixel(0, 0)) > 240);
        QVERIFY(qGray(converted.pixel(0, 1)) < 60);
        QCOMPARE(image(4).pixel(3, 0), qRgb(255, 255, 255));
        // The mask's one byte is 0x0f, bits 00001111. In an image mask a 0 paints and a 1 leaves
        // the page alone, so the left four pixels are black and the right four white.
        const QImage mask = image(5);
        QCOMPARE(mask.pixel(0, 0), qRgb(0, 0, 0));
        QCOMPARE(mask.pixel(7, 0), qRgb(255, 255, 255));
        // Data beyond the image's size is left unread.
        QCOMPARE(image(6).size(), QSize(4, 1));
        QCOMPARE(image(6).pixel(3, 0), qRgb(128, 128, 128));
    }

    // Damaged image data fails the run with its reason, and takes the images written before it
    // along: nothing stays.
    void extractImagesRefusesDamagedData_data() {
        QTest::addColumn<QByteArray>("dictionary");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("reason");
        // The intact data is 40 x 40 x 3 = 4800 bytes; each row below damages either this data or
        // the size declared for it.
        const QByteArray samples = rgbSamples(gradient(40, 40, 2));
        QTest::newRow("truncated stream")
            << QByteArray(
                   "/Width 40 /Height 40 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode")
            << deflated(samples).left(300) << "is damaged";
        // Declares 4000 rows, 480000 bytes, over a sound stream of 4800 bytes. The stream itself
        // decodes without error, so the fault shows only when its length is compared with the
        // declared size.
        QTest::newRow("declared size exceeds data")
            << QByteArray(
                   "/Width 40 /Height 4000 /BitsPerComponent 8 /ColorSpace /DeviceRGB /Filter /FlateDecode")
            << deflated(samples) << "shorter than its size says";
        // The data is too short for this size as well, yet the expected reason is the size, so the
        // limit has to be checked before the length. At three bytes a pixel the image would take
        // 30 billion bytes.
        QTest::newRow("huge declared size") << QByteArray(
                                                   "/Width 100000 /Height 100000 /BitsPerComponent 8 "
                                                   "/ColorSpace /DeviceRGB /Filter /FlateDecode")
                                            << deflated(samples) << "too large to extract";
    }
    void extractImagesRefusesDamagedData() {
        QFETCH(QByteArray, dictionary);
        QFETCH(QByteArray, data);
        QFETCH(QString, reason);
        const QString folder = m_dir.filePath(QStringLiteral("damaged-%1").arg(QTest::currentDataTag()));
        // The good image is found first (Im0), the damaged one after it (Im1).
        const QString input = imagesPdf(folder + QStringLiteral("/doc.pdf"),
                                        {jpegImage(gradient(20, 20, 4)), {dictionary, data}}, {{0, 1}});
        try {
            // Writes into the input's own folder, so the listing at the end would also show the
            // JPEG of the good image if it had stayed behind. Calls extractImages and not
            // mustExtract, which would turn the OperationError into another type.
            extractImages({input}, folder);
            QFAIL("the run did not fail");
        } catch (const OperationError& error) {
            QVERIFY2(error.userMessage().contains(QStringLiteral("page 1")) &&
                         error.userMessage().contains(reason),
                     qPrintable(error.userMessage()));
        }
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("doc.pdf")});
    }

    // A stored picture's bytes count against its writer's budget: data past it is no picture
    // anyone embedded, and the file fails with nothing left.
    void extractImagesHoldsStoredDataToItsBudget() {
        const QString folder = m_dir.filePath(QStringLiteral("budget"));
        const RawImage jpeg = jpegImage(gradient(30, 30, 5));
        const QString input = imagesPdf(folder + QStringLiteral("/doc.pdf"), {jpeg}, {{0}});
        // The cap is not tied to one run, so it would carry over into later tests. The guard is
        // set up before the cap and lifts it on each way out, including the early return of a
        // failed check.
        const auto uncap = qScopeGuard([] { capOutputBudgets(std::nullopt); });
        // One byte less than the picture needs, so the run must fail; further down a cap of
        // exactly its size must succeed. Together they pin the limit as inclusive.
        capOutputBudgets(jpeg.data.size() - 1);
        try {
            extractImages({input}, folder);
            QFAIL("the run did not fail");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(),
                     QStringLiteral("Zintu can't run this on these files. An image on page 1 "
                                    "is damaged: its data has no end."));
        }
        QCOMPARE(filesIn(folder), QStringList{QStringLiteral("doc.pdf")});
        capOutputBudgets(jpeg.data.size());
        const OperationResult result = mustExtract({input}, folder);
        QCOMPARE(readBytes(result.outputs.front().path()), jpeg.data);
    }

    void extractImagesCountsAcrossInputs() {
        const QString a = imagesPdf(m_dir.filePath(QStringLiteral("count/a.pdf")),
                                    {jpegImage(gradient(8, 8, 1)), jpegImage(gradient(8, 8, 2))}, {{0, 1}});
        // Holds the same picture as the first one in a.pdf. The run over both still counts three,
        // so equal images are merged within a file but not across inputs.
        const QString b =
            imagesPdf(m_dir.filePath(QStringLiteral("count/b.pdf")), {jpegImage(gradient(8, 8, 1))}, {{0}});
        const OperationResult both = mustExtract({a, b}, m_dir.filePath(QStringLiteral("count/out")));
        QCOMPARE(both.summary.value_or(QString()), QStringLiteral("Extracted 3 images."));
        // A single image takes the singular wording.
        QCOMPARE(mustExtract({b}, m_dir.filePath(QStringLiteral("count/one"))).summary.value_or(QString()),
                 QStringLiteral("Extracted 1 image."));
        // A page with text but no images: finding nothing is a failure of the run and not an empty
        // success.
        const QString none = numberedPdf(m_dir.filePath(QStringLiteral("count/none.pdf")), 1);
        try {
            extractImages({none}, m_dir.filePath(QStringLiteral("count/none")));
            QFAIL("the run did not fail");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(),
                     QStringLiteral("Zintu can't run this on these files. No embedded images found."));
        }
    }

    void viewsLoadAndEditTheirConfigurations() {
        QQmlEngine engine;
        PDFNUpConfig nup;
        PDFResizeConfig resize;
        // Both configurations are declared outside the loop, so they outlive the views that refer
        // to them.
        for (const auto& [url, config] : QList<QPair<QUrl, OperationConfig*>>{
                 {PDFNUpOperation::descriptor.view, &nup}, {PDFResizeOperation::descriptor.view, &resize}}) {
            QQmlComponent component(&engine, url);
            // The properties are set while the view is being created, so its bindings find a
            // configuration from the start. A view that fails to load comes back as null, and the
            // check below prints the component's errors.
            std::unique_ptr<QObject> view(component.createWithInitialProperties(
                {{QStringLiteral("config"), QVariant::fromValue<QObject*>(config)},
                 {QStringLiteral("inputs"), QStringList()}}));
            QVERIFY2(view, qPrintable(url.toString() + u' ' + component.errorString()));
        }
        QCOMPARE(nup.modeLabels(), (QStringList{"2-up", "4-up", "6-up", "9-up", "Booklet"}));
        QCOMPARE(resize.paperNames(), (QStringList{"A4", "Letter", "Legal", "A3", "A5"}));
        // Lower case and a trailing space are accepted, so the lookup must ignore both.
        resize.setPaperName(QStringLiteral("a4 "));
        QCOMPARE(resize.paper, PaperSize::a4);
        resize.setPaperName(QStringLiteral("Legal"));
        QCOMPARE(resize.paper, PaperSize::legal);
    }

private:
    QTemporaryDir m_dir;
};

// Supplies main(). The include after it brings in what moc generates, which is needed here because
// the Q_OBJECT class is declared in a .cpp file and not in a header.
QTEST_MAIN(PdfLayoutTest)
#include "tst_pdf_layout.moc"
