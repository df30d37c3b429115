// Redaction: marked pages become pictures with black boxes, and nothing of what was covered, nor
// of the document's own data, is left anywhere in the file.

#include "PdfFixtures.h"
#include "framework/OperationError.h"
#include "pdfengine/PdfRedaction.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>

#include <QRegularExpression>
#include <QTest>

using namespace zintu;
using namespace zintu::testing;

namespace {

const QList<QByteArray> kSecrets = {"SECRET-TEXT", "SECRET-IMG", "SECRET-NOTE", "SECRET-FIELD",
                                    "SECRET-META"};

QByteArray pageContent(int number) {
    QByteArray content = "BT /F1 24 Tf 72 700 Td (Page " + QByteArray::number(number) + " text) Tj ET\n";
    if (number == 3)
        content += "BT /F1 18 Tf 72 650 Td (SECRET-TEXT) Tj ET\nq 200 0 0 20 72 500 cm /Im1 Do Q\n";
    return content;
}

// Five Letter pages. Page 3 shows SECRET-TEXT and an image whose samples spell SECRET-IMG (listed in
// the resources every page shares) and holds a note; the field "ssn" (SECRET-FIELD) has widgets on
// pages 1 and 3; the information dictionary, the XMP packet and an outline item hold SECRET-META.
QString makeSecretsPdf(const QString& path) {
    // 1 catalog, 2 pages, 3 resources, 4 font, 5 image, 6-10 pages, 11-15 contents, 16 ssn,
    // 17-18 its widgets, 19 their appearance, 20 note, 21 outlines, 22 item, 23 XMP, 24 info.
    QList<QByteArray> objects = {
        "<< /Type /Catalog /Pages 2 0 R /Outlines 21 0 R /Metadata 23 0 R "
        "/AcroForm << /Fields [16 0 R] /DA (/F1 12 Tf 0 g) /DR 3 0 R >> >>",
        "<< /Type /Pages /Kids [6 0 R 7 0 R 8 0 R 9 0 R 10 0 R] /Count 5 /MediaBox [0 0 612 792] >>",
        "<< /Font << /F1 4 0 R >> /XObject << /Im1 5 0 R >> >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        streamObject("SECRET-IMG",
                     "/Type /XObject /Subtype /Image /Width 10 /Height 1 /ColorSpace /DeviceGray "
                     "/BitsPerComponent 8"),
    };
    for (int page = 1; page <= 5; ++page) {
        const QByteArray annots = page == 1   ? " /Annots [17 0 R]"
                                  : page == 3 ? " /Annots [18 0 R 20 0 R]"
                                              : "";
        objects.append("<< /Type /Page /Parent 2 0 R /Resources 3 0 R /Contents " +
                       QByteArray::number(10 + page) + " 0 R" + annots + " >>");
    }
    for (int page = 1; page <= 5; ++page) objects.append(streamObject(pageContent(page)));
    objects.append("<< /FT /Tx /T (ssn) /V (SECRET-FIELD) /Kids [17 0 R 18 0 R] >>");
    objects.append(
        "<< /Type /Annot /Subtype /Widget /Parent 16 0 R /P 6 0 R /Rect [72 560 300 590] "
        "/AP << /N 19 0 R >> >>");
    objects.append(
        "<< /Type /Annot /Subtype /Widget /Parent 16 0 R /P 8 0 R /Rect [72 560 300 590] "
        "/AP << /N 19 0 R >> >>");
    objects.append(streamObject("/Tx BMC BT /F1 12 Tf 2 8 Td (SECRET-FIELD) Tj ET EMC",
                                "/Type /XObject /Subtype /Form /BBox [0 0 228 30] /Resources 3 0 R"));
    objects.append(
        "<< /Type /Annot /Subtype /Text /Rect [400 640 420 660] /P 8 0 R /Contents (SECRET-NOTE) >>");
    objects.append("<< /Type /Outlines /First 22 0 R /Last 22 0 R /Count 1 >>");
    objects.append("<< /Title (SECRET-META) /Parent 21 0 R /Dest [6 0 R /Fit] >>");
    objects.append(
        streamObject("<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
                     "<dc:title>SECRET-META</dc:title></x:xmpmeta><?xpacket end='w'?>",
                     "/Type /Metadata /Subtype /XML"));
    objects.append("<< /Title (SECRET-META) /Author (SECRET-META) >>");
    return writeRawPdf(path, objects, "/Info 24 0 R ");
}

QByteArray qdfDump(const QString& path) {
    return mustRun(
        QStringLiteral("qpdf"),
        {QStringLiteral("--qdf"), QStringLiteral("--object-streams=disable"), path, QStringLiteral("-")});
}

// Where `secret` shows in `dump`: as it is, in hex, or as UTF-16BE (bytes or hex); empty when nowhere.
QString findSecret(const QByteArray& dump, const QByteArray& secret) {
    QByteArray utf16;
    for (char c : secret) utf16 += QByteArray(1, '\0') + c;
    const QByteArray lower = dump.toLower();
    if (dump.contains(secret)) return QStringLiteral("as text");
    if (lower.contains(secret.toHex())) return QStringLiteral("in hex");
    if (dump.contains(utf16)) return QStringLiteral("as UTF-16BE");
    if (lower.contains(utf16.toHex())) return QStringLiteral("as UTF-16BE hex");
    return {};
}

// The redaction as the editor runs it: poppler draws the pages of the file being redacted.
QString redact(const QString& input, const pdf::RedactionMarks& marks, const QString& folder) {
    const std::unique_ptr<Poppler::Document> reader = pdf::loadRenderable(input);
    if (!reader) throw std::runtime_error("fixture does not render");
    const pdf::PageDrawer drawer{
        reader->numPages(), [&](int index, double dpi) -> pdf::PagePicture {
            const std::unique_ptr<Poppler::Page> page = reader->page(index);
            if (!page) return {};
            return {pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), dpi), page->pageSizeF()};
        }};
    OutputWriter writer(folder, QFileInfo(input).completeBaseName(), QStringLiteral("redacted"),
                        QStringLiteral("pdf"));
    return pdf::writeRedactedPdf(*InputFile::make(QUrl::fromLocalFile(input)), marks, drawer, writer,
                                 OperationContext());
}

QImage renderPage(const QString& pdf, int page, const QString& folder) {
    const QString prefix = folder + QStringLiteral("/render-") + QString::number(page);
    mustRun(QStringLiteral("pdftoppm"),
            {QStringLiteral("-cropbox"), QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-f"),
             QString::number(page), QStringLiteral("-l"), QString::number(page),
             QStringLiteral("-singlefile"), pdf, prefix});
    return QImage(prefix + QStringLiteral(".ppm")).convertToFormat(QImage::Format_Grayscale8);
}

// The per-page sizes pdfinfo reports ("612 x 792 pts (letter)" and the like), in page order.
QStringList pageSizes(const QString& path) {
    const QString info = QString::fromUtf8(
        mustRun(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                            QString::number(pageCount(path)), path}));
    QStringList sizes;
    static const QRegularExpression line(QStringLiteral("^Page +\\d+ size: +(.*)$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(info); it.hasNext();) sizes.append(it.next().captured(1).trimmed());
    return sizes;
}

// pdfimages -list as (page, width, height) triples.
QList<std::tuple<int, int, int>> imagesOf(const QString& path) {
    QList<std::tuple<int, int, int>> images;
    const QList<QByteArray> lines =
        mustRun(QStringLiteral("pdfimages"), {QStringLiteral("-list"), path}).split('\n');
    for (qsizetype i = 2; i < lines.size(); ++i) {
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() > 4) images.append({fields[0].toInt(), fields[3].toInt(), fields[4].toInt()});
    }
    return images;
}

// The rectangle of unit coordinates `r` on a rendering, shrunk by a pixel on each side.
QRect inner(const QRectF& r, const QSize& size) {
    return QRectF(r.x() * size.width(), r.y() * size.height(), r.width() * size.width(),
                  r.height() * size.height())
        .toAlignedRect()
        .adjusted(1, 1, -1, -1)
        .intersected(QRect(QPoint(), size));
}

// The darkest level inside `box` and the mean level of everything outside `around`.
struct Levels {
    int brightestInside = 0;
    double meanOutside = 0;
};
Levels levels(const QImage& gray, const QRect& box, const QRect& around) {
    Levels result;
    qint64 sum = 0, count = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            if (box.contains(x, y)) result.brightestInside = std::max<int>(result.brightestInside, row[x]);
            if (!around.contains(x, y)) {
                sum += row[x];
                ++count;
            }
        }
    }
    result.meanOutside = count ? double(sum) / double(count) : 0;
    return result;
}

// Why page `page` of `output` is not `input`'s with `mark` black: a lighter pixel inside the mark
// (a pixel in from its edges), or a mean level outside it (3 pixels out) more than 3 levels off
// the source's, both drawn by pdftoppm at 72 dpi; empty when it is.
QString blackedOut(const QString& input, const QString& output, int page, const QRectF& mark,
                   const QString& folder) {
    const QImage source = renderPage(input, page, folder), redacted = renderPage(output, page, folder);
    if (redacted.size() != source.size()) return QStringLiteral("the pages differ in size");
    const QRect box = inner(mark, redacted.size()), around = box.adjusted(-3, -3, 3, 3);
    const Levels out = levels(redacted, box, around), in = levels(source, box, around);
    if (out.brightestInside != 0)
        return QStringLiteral("level ") + QString::number(out.brightestInside) + QStringLiteral(" inside");
    if (std::abs(out.meanOutside - in.meanOutside) > 3)
        return QStringLiteral("mean outside ") + QString::number(out.meanOutside) + QStringLiteral(", was ") +
               QString::number(in.meanOutside);
    return {};
}

}  // namespace

class RedactionTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void nothingCoveredRemains() {
        QTemporaryDir dir;
        const QString input = makeSecretsPdf(dir.filePath(QStringLiteral("secrets.pdf")));
        const QByteArray before = qdfDump(input);
        for (const QByteArray& secret : kSecrets)
            QVERIFY2(!findSecret(before, secret).isEmpty(), secret.constData());

        // Over page 3's text, image and note, and over page 1's widget.
        const QRectF onPage3(0.1, 0.1, 0.75, 0.3), onWidget(0.1, 0.24, 0.4, 0.06);
        const QString output = redact(input, {{0, {onWidget}}, {2, {onPage3}}}, dir.path());
        QCOMPARE(QFileInfo(output).fileName(), QStringLiteral("secrets (redacted).pdf"));

        const QByteArray after = qdfDump(output);
        const QString text = pdftotext(output);
        for (const QByteArray& secret : kSecrets) {
            QVERIFY2(findSecret(after, secret).isEmpty(),
                     qPrintable(QString::fromLatin1(secret) + u' ' + findSecret(after, secret)));
            QVERIFY2(!text.contains(QString::fromLatin1(secret)), secret.constData());
        }
        QCOMPARE(qpdfCheck(output), 0);
        QCOMPARE(pageSizes(output), pageSizes(input));
        const QList<std::tuple<int, int, int>> images{{1, 2550, 3300}, {3, 2550, 3300}};
        QCOMPARE(imagesOf(output), images);
        const QStringList pageTwo{QStringLiteral("-f"), QStringLiteral("2"), QStringLiteral("-l"),
                                  QStringLiteral("2")};
        QCOMPARE(pdftotext(output, pageTwo), pdftotext(input, pageTwo));
        QVERIFY(pdftotext(output, pageTwo).contains(QStringLiteral("Page 2 text")));

        const QString mismatch = blackedOut(input, output, 3, onPage3, dir.path());
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // A marked page comes out at its displayed size, upright, and the box lands on what it covered
    // on screen, whatever the page's rotation (its own or inherited) and crop box.
    void displayedGeometry_data() {
        QTest::addColumn<QByteArray>("pageKeys");
        QTest::addColumn<QByteArray>("treeKeys");
        QTest::addColumn<QSizeF>("points");
        QTest::newRow("letter") << QByteArray() << QByteArray() << QSizeF(612, 792);
        QTest::newRow("rotated 90") << QByteArray("/Rotate 90") << QByteArray() << QSizeF(792, 612);
        QTest::newRow("rotated 270 by the tree")
            << QByteArray() << QByteArray("/Rotate 270") << QSizeF(792, 612);
        QTest::newRow("rotated 180") << QByteArray("/Rotate 180") << QByteArray() << QSizeF(612, 792);
        QTest::newRow("crop box") << QByteArray("/CropBox [50 60 450 700]") << QByteArray()
                                  << QSizeF(400, 640);
        QTest::newRow("crop box, rotated 90")
            << QByteArray("/CropBox [50 60 450 700] /Rotate 90") << QByteArray() << QSizeF(640, 400);
    }
    void displayedGeometry() {
        QFETCH(QByteArray, pageKeys);
        QFETCH(QByteArray, treeKeys);
        QFETCH(QSizeF, points);
        QTemporaryDir dir;
        // Dark text blocks all over the page, so the rendering shows where each part went.
        QByteArray content;
        for (int y = 80; y < 760; y += 60)
            content += "BT /F1 30 Tf 60 " + QByteArray::number(y) + " Td (WWWWWWWWWWWWWWWWWWWW) Tj ET\n";
        const QString input = writeRawPdf(
            dir.filePath(QStringLiteral("page.pdf")),
            {"<< /Type /Catalog /Pages 2 0 R >>",
             "<< /Type /Pages /Kids [3 0 R] /Count 1 /MediaBox [0 0 612 792] " + treeKeys + " >>",
             "<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> " +
                 pageKeys + " >>",
             streamObject(content), kHelvetica});

        const QRectF mark(0.05, 0.1, 0.3, 0.2);
        const QString output = redact(input, {{0, {mark}}}, dir.path());
        const QString size = QString::number(points.width()) + QStringLiteral(" x ") +
                             QString::number(points.height()) + QStringLiteral(" pts");
        QVERIFY2(pageSizes(output).value(0).startsWith(size), qPrintable(pageSizes(output).value(0)));
        const QList<std::tuple<int, int, int>> images{
            {1, qRound(points.width() * 300 / 72), qRound(points.height() * 300 / 72)}};
        QCOMPARE(imagesOf(output), images);

        const QString mismatch = blackedOut(input, output, 1, mark, dir.path());
        QVERIFY2(mismatch.isEmpty(), qPrintable(mismatch));
    }

    // A marked page that cannot be drawn, or a drawing of other pages than qpdf reads, fails the
    // whole save: the page is never copied as it was, and no file is left.
    void undrawablePageFailsTheSave_data() {
        QTest::addColumn<int>("drawnPages");
        QTest::addColumn<bool>("draws");
        QTest::newRow("no picture") << 2 << false;
        QTest::newRow("other pages") << 3 << true;
    }
    void undrawablePageFailsTheSave() {
        QFETCH(int, drawnPages);
        QFETCH(bool, draws);
        QTemporaryDir dir;
        const QString input =
            makeTextPdf(dir.filePath(QStringLiteral("in/two.pdf")), pageTexts(QStringLiteral("x"), 2));
        const QString folder = dir.filePath(QStringLiteral("out"));
        QVERIFY(QDir().mkpath(folder));
        const pdf::PageDrawer drawer{drawnPages, [&](int, double) -> pdf::PagePicture {
                                         if (!draws) return {};
                                         QImage image(100, 100, QImage::Format_RGB32);
                                         image.fill(Qt::white);
                                         return {image, QSizeF(100, 100)};
                                     }};
        try {
            OutputWriter writer(folder, QStringLiteral("two"), QStringLiteral("redacted"),
                                QStringLiteral("pdf"));
            pdf::writeRedactedPdf(*InputFile::make(QUrl::fromLocalFile(input)),
                                  {{1, {QRectF(0.1, 0.1, 0.5, 0.5)}}}, drawer, writer, OperationContext());
            QFAIL("saved");
        } catch (const OperationError& error) {
            QCOMPARE(error.userMessage(), QStringLiteral("Couldn't save the redacted PDF."));
        }
        QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList());
    }
};

QTEST_MAIN(RedactionTest)
#include "tst_pdf_redaction.moc"
