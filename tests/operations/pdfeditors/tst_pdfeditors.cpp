/*
 * Drives the annotate, sign, redact and form-filling editors from C++ and checks what they write
 * with outside tools such as qpdf, pdftoppm and pdftotext. A typical test writes a small PDF,
 * opens an editor on it through openEditor, adds marks, calls saveAndWait and then renders or
 * dumps the saved file. The Reports object handed to the callbacks is the link between editor and
 * test: completed paths and failure sentences arrive there while the event loop runs. The tests
 * share one temporary directory, so a file name used by two of them is written anew by the second.
 */
#include "../pdf/PdfFixtures.h"
#include "EditorReports.h"
#include "FamilyViews.h"
#include "framework/EditorCallbacks.h"
#include "operations/pdfeditors/PDFAnnotateOperation.h"
#include "operations/pdfeditors/PDFFillFormsOperation.h"
#include "operations/pdfeditors/PDFRedactOperation.h"
#include "operations/pdfeditors/PDFSignOperation.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace zintu;
using namespace zintu::pdfeditors;
using namespace zintu::testing;

namespace {

// The test keeps its own share of `reports`, so what the editor's callbacks record can be read
// after each save. One Reports may serve several editors, as in formEditor, where the results of
// successive saves collect in it.
EditorCallbacks callbacksFor(const QString& pdf, const QString& folder, std::shared_ptr<Reports> reports) {
    return reportingCallbacks(makeInputFiles({QUrl::fromLocalFile(pdf)}), folder, reports);
}

// Returns null only when neither outcome arrives within kEventually. A file that cannot be opened
// still gives an editor, with loadError() set, which is why callers that need pages check both the
// pointer and loaded().
template <class Editor>
std::unique_ptr<Editor> openEditor(const EditorCallbacks& callbacks) {
    auto editor = std::make_unique<Editor>(callbacks.inputs, callbacks.outputFolder);
    // The callbacks go in before start(), so they are in place for anything the load reports.
    editor->setCallbacks(callbacks);
    editor->start();
    // qWaitFor keeps the event loop running while it polls, so a load that finishes through events
    // can do so. Testing loadError() as well ends the wait at once for a bad file instead of
    // letting it run to the timeout.
    if (!QTest::qWaitFor([&] { return editor->loaded() || !editor->loadError().isEmpty(); }, kEventually))
        return nullptr;
    return editor;
}

// One white page of `box` with an optional crop box, /Rotate on the page or on its parent, and a
// square annotation whose appearance fills a red square at (40, 40)–(80, 80) of the media box.
QString makePage(const QString& path, const QByteArray& box, const QByteArray& cropBox = {}, int rotate = 0,
                 bool rotateInherited = false) {
    // With rotate 0 the key is left out altogether. Otherwise the same text goes into either the
    // page or its parent, never both, so the inherited rows really depend on the parent's value.
    const QByteArray turn = rotate ? " /Rotate " + QByteArray::number(rotate) : QByteArray();
    // The references count on objects being numbered from 1 in list order: catalog 1, page tree 2,
    // page 3, contents 4, font 5, annotation 6 and its appearance 7. Putting a new object anywhere
    // but at the end shifts the numbers after it, and the references must follow.
    return writeRawPdf(
        path, {"<< /Type /Catalog /Pages 2 0 R >>",
               "<< /Type /Pages /Kids [3 0 R] /Count 1" + (rotateInherited ? turn : QByteArray()) + " >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [" + box + "]" +
                   (cropBox.isEmpty() ? QByteArray() : " /CropBox [" + cropBox + "]") +
                   (rotateInherited ? QByteArray() : turn) +
                   " /Contents 4 0 R /Resources << /Font << /F1 5 0 R >> >> /Annots [6 0 R] >>",
               streamObject(""), kHelvetica,
               "<< /Type /Annot /Subtype /Square /Rect [40 40 80 80] /AP << /N 7 0 R >> >>",
               streamObject("1 0 0 rg 0 0 40 40 re f", "/Type /XObject /Subtype /Form /BBox [0 0 40 40]")});
}

// Page 1 as displayed (its crop box, turned), one pixel a point.
QImage renderPage(const QString& pdf, const QString& folder) {
    // The picture has a fixed name, so a second render into the same folder replaces the first.
    // That does no harm to earlier results, since each is already loaded into memory when this
    // returns.
    const QString stem = folder + QStringLiteral("/render");
    // At 72 dpi a pixel is a point, which lets tests use page measures as pixel positions. With
    // -singlefile pdftoppm adds no page number, so the output is exactly the stem plus ".png".
    mustRun(QStringLiteral("pdftoppm"),
            {"-r", "72", "-cropbox", "-f", "1", "-l", "1", "-singlefile", "-png", pdf, stem});
    return QImage(stem + QStringLiteral(".png")).convertToFormat(QImage::Format_RGB32);
}

// qpdf's QDF form undoes the stream compression and spells objects out as plain text, so operators
// and dictionary keys can be found by a string search. Latin-1 maps each byte to one character, so
// binary data in the dump cannot upset the decoding.
QString uncompressed(const QString& pdf) {
    return QString::fromLatin1(
        mustRun(QStringLiteral("qpdf"), {"--qdf", "--object-streams=disable", pdf, "-"}));
}

// The tolerance is per channel and inclusive: against (255, 0, 0) with tolerance 10, (245, 10, 0)
// passes and (244, 0, 0) does not. It absorbs rounding and antialiasing in the renderer; alpha is
// not compared.
bool near(QColor a, QColor b, int tolerance) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

// Dark in every channel: the signature's ink, not the page's red square.
bool isInk(QRgb pixel) { return qRed(pixel) < 128 && qGreen(pixel) < 128 && qBlue(pixel) < 128; }

// The bounding box of the ink, or an empty rectangle.
QRect inkBox(const QImage& image) {
    // Uniting with a null rectangle gives the other one, so the first ink pixel sets the box and
    // the rest grow it. Ink at (10, 20) and (30, 25) gives left 10, top 20, width 21 and height 6.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (isInk(image.pixel(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

// One page drawing a JPEG and a line in an embedded TrueType font stored as older writers stored
// it, hex over Flate, with a text field "name" valued "Ann" whose appearance is drawn already.
QString makeStoredStreamsPdf(const QString& path) {
    // The size has to agree with the /Width 64 and /Height 48 written in the image's dictionary
    // below.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(QColor(200, 30, 30));
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    // Problems in building the fixture are thrown, because the QVERIFY macros return without a
    // value and so do not fit a function that returns a string.
    if (!picture.save(&buffer, "JPEG", 80)) throw std::runtime_error("no JPEG written");
    // fc-match answers with its closest match when the font asked for is not installed, so the
    // path is checked below before it is used as a TrueType file.
    const QString fontPath =
        QString::fromLocal8Bit(mustRun("fc-match", {"-f", "%{file}", "DejaVu Sans:style=Book"}));
    QFile fontFile(fontPath);
    if (!fontPath.endsWith(".ttf") || !fontFile.open(QIODevice::ReadOnly))
        throw std::runtime_error("no TrueType font to embed");
    // These bytes are stored below as hex over zlib data. qCompress puts a four-byte length in
    // front of the zlib stream, which FlateDecode would not understand, hence mid(4); the closing
    // '>' is the end mark of ASCIIHexDecode. The filters are listed in decoding order, hex first,
    // and /Length1 gives the size of the font once decoded.
    const QByteArray font = fontFile.readAll();
    // One width for each code from /FirstChar 32 to /LastChar 126: 126 - 32 + 1 = 95.
    const QByteArray widths = QByteArray("600 ").repeated(95);
    // Object numbers follow list order again: page 3, contents 4, font 5, descriptor 6, font file
    // 7, JPEG 8, field 9, Helvetica 10 and the field's appearance 11. Object 9 is both the form
    // field and its widget, so /Fields and /Annots point to the same object.
    return writeRawPdf(
        path,
        {"<< /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [9 0 R] /DA (/Helv 10 Tf 0 g) "
         "/DR << /Font << /Helv 10 0 R >> >> >> >>",
         "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
         "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 300 400] /Contents 4 0 R /Resources << /Font << /F1 5 "
         "0 R >> /XObject << /Im1 8 0 R >> >> /Annots [9 0 R] >>",
         streamObject("q 100 0 0 75 50 250 cm /Im1 Do Q BT /F1 24 Tf 40 100 Td (Hello font) Tj ET"),
         "<< /Type /Font /Subtype /TrueType /BaseFont /DejaVuSans /FirstChar 32 /LastChar 126 /Widths [" +
             widths + "] /Encoding /WinAnsiEncoding /FontDescriptor 6 0 R >>",
         "<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [-1021 -463 1793 1232] "
         "/ItalicAngle 0 /Ascent 928 /Descent -236 /CapHeight 729 /StemV 80 /FontFile2 7 0 R >>",
         streamObject(qCompress(font, 9).mid(4).toHex() + '>', "/Length1 " + QByteArray::number(font.size()) +
                                                                   " /Filter [/ASCIIHexDecode /FlateDecode]"),
         streamObject(jpeg,
                      "/Type /XObject /Subtype /Image /Width 64 /Height 48 /ColorSpace /DeviceRGB "
                      "/BitsPerComponent 8 /Filter /DCTDecode"),
         "<< /Type /Annot /Subtype /Widget /FT /Tx /T (name) /V (Ann) /DA (/Helv 12 Tf 0 g) /P 3 0 R "
         "/Rect [40 150 260 180] /AP << /N 11 0 R >> >>",
         kHelvetica,
         streamObject("/Tx BMC BT /Helv 12 Tf 2 9 Td (Ann) Tj ET EMC",
                      "/Type /XObject /Subtype /Form /BBox [0 0 220 30] /Resources << /Font << /Helv 10 0 R "
                      ">> >>")});
}

// The stored bytes of the PDF's streams as qpdf shows them: the embedded font file's and the
// JPEG's, and how many streams are stored without a filter.
struct StoredStreams {
    // Stays empty when no such stream is found, as `jpeg` does. The test checks both on its input
    // first, since two empty arrays would compare equal and prove nothing.
    QByteArray font;
    QByteArray jpeg;
    int plain = 0;
};
// Lists the objects through qpdf's JSON, then runs qpdf again for each stream whose bytes are
// wanted. The font file is recognised by /Length1 and the picture by its filter; with several of
// either, the last one listed is kept.
StoredStreams storedStreams(const QString& pdf) {
    StoredStreams stored;
    const QJsonArray parts = QJsonDocument::fromJson(mustRun("qpdf", {"--json=2", "--json-key=qpdf", pdf}))
                                 .object()
                                 .value("qpdf")
                                 .toArray();
    // In version 2 of qpdf's JSON the "qpdf" value is an array of two: general facts about the
    // file, then the map of objects.
    const QJsonObject objects = parts.at(1).toObject();
    // Keys look like "obj:7 0 R". The part after the colon is "7 0 R", and its first word, "7", is
    // the object number that --show-object takes. With --raw-stream-data the bytes come as stored,
    // no filter undone, which is what a byte-for-byte comparison needs.
    const auto raw = [&](const QString& key) {
        const QString id = key.section(u':', 1).section(u' ', 0, 0);
        return mustRun("qpdf", {"--show-object=" + id, "--raw-stream-data", pdf});
    };
    for (auto it = objects.begin(); it != objects.end(); ++it) {
        const QJsonObject dict = it->toObject().value("stream").toObject().value("dict").toObject();
        // Objects that are not streams, and the trailer, have to be left out here; with their
        // empty `dict` they would otherwise count as streams without a filter.
        if (!it->toObject().contains("stream")) continue;
        if (!dict.contains("/Filter")) ++stored.plain;
        if (dict.contains("/Length1")) stored.font = raw(it.key());
        // toString() gives an empty string for an array, so this matches a JPEG stored under the
        // single filter name and not one under a list of filters.
        if (dict.value("/Filter").toString() == "/DCTDecode") stored.jpeg = raw(it.key());
    }
    return stored;
}
}  // namespace

// Qt Test runs each private slot as a test and calls one that has a matching _data slot once for
// each row. The slots below therefore build their own input and editor and share nothing but
// m_dir.
class PdfEditorsTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Saves and waits for the outcome, giving the newest completed path in `reports`, or an empty
    // string on a timeout or while none has completed. Tests that expect a save to fail make that
    // save before any other completes through the same Reports.
    QString saveAndWait(PdfEditor& editor, Reports& reports) {
        // Counted before save(), so a report that arrives during the call itself is noticed too.
        // The total is compared, not tested for being non-zero, because Reports may hold earlier
        // results: after one completed save, the next wait ends at two.
        const qsizetype before = reports.completed.size() + reports.failures.size();
        editor.save();
        if (!QTest::qWaitFor([&] { return reports.completed.size() + reports.failures.size() > before; },
                             kEventually))
            return {};
        // The editor hears of the end after the callbacks.
        static_cast<void>(
            QTest::qWaitFor([&] { return !editor.saving() || !reports.completed.isEmpty(); }, kEventually));
        return reports.completed.isEmpty() ? QString() : reports.completed.last();
    }

private Q_SLOTS:
    // Qt Test calls this before the other slots, and a failure here keeps them from running, so
    // they may take the directory for granted.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // A file that cannot be shown as a PDF with pages opens to the one sentence, and Save stays off.
    void unopenableFiles_data() {
        // The column holds either the file's literal bytes or a marker: empty asks for a PDF
        // without pages and "locked" for an encrypted one, both built in the test.
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("not a pdf") << QByteArray("just some text\n");
        QTest::newRow("no pages") << QByteArray();
        QTest::newRow("password") << QByteArray("locked");
    }
    void unopenableFiles() {
        QFETCH(QByteArray, content);
        // The row's name becomes the file name, so "not a pdf" is written to "not-a-pdf.pdf" and
        // the rows do not overwrite one another.
        const QString path =
            m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-') + ".pdf");
        if (content.isEmpty()) {
            writeRawPdf(path, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [] /Count 0 >>"});
        } else if (content == "locked") {
            const QString plain = makePage(m_dir.filePath("plain-for-lock.pdf"), "0 0 200 200");
            // The first password given is the user password. It is the one that makes opening the
            // file ask for a password; an owner password alone would only restrict what may be
            // done with it.
            mustRun("qpdf", {"--encrypt", "user", "owner", "256", "--", plain, path});
        } else {
            writeFile(path, content);
        }
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<AnnotateEditor>(callbacksFor(path, m_dir.path(), reports));
        QVERIFY(editor);
        // The sentence carries the file's name without its folder.
        QCOMPARE(editor->loadError(),
                 QStringLiteral("Couldn't open %1 as a PDF.").arg(QFileInfo(path).fileName()));
        // Without a stroke Save would be off anyway. Adding one shows that it is the failed load
        // that keeps it off.
        editor->addStroke({QPointF(0.1, 0.1), QPointF(0.5, 0.5)});
        QVERIFY(!editor->canSave());
    }

    // Headless, the editors refuse as their own plain run does.
    void headlessRunRefused() {
        // A sound one-page PDF, so that a refusal can only come from the tools being interactive
        // and not from the input.
        const QString pdf = makePage(m_dir.filePath("headless.pdf"), "0 0 200 200");
        for (const auto& [id, title] :
             {std::pair{"pdf.annotate", "Annotate PDF"}, std::pair{"pdf.sign", "Sign PDF"},
              std::pair{"pdf.redact", "Redact PDF"}, std::pair{"pdf.fill-forms", "Fill PDF Form"}}) {
            const ToolRun run = runTool(zintuBinary(), {"run", id, pdf});
            QCOMPARE(run.exitCode, 1);
            const QByteArray expected =
                "Zintu can't run this on these files. " + QByteArray(title) + " is interactive.";
            QVERIFY2(run.err.contains(expected), run.err.constData());
        }
    }

    // A stroke along the top edge of the page as displayed lands there whatever the page's turn,
    // inherited or not, and wherever its crop box starts; the highlighter lets 60 % of the page
    // through; the page's own annotation is burned in and none is left.
    void strokeFollowsDisplayedPage_data() {
        // `box` and `crop` are PDF corner pairs, left bottom right top, not a position and a size.
        // "50 60 450 700" is thus 400 × 640 points, shown as 640 × 400 when turned by 90.
        QTest::addColumn<QByteArray>("box");
        QTest::addColumn<QByteArray>("crop");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<bool>("inherited");
        QTest::newRow("upright") << QByteArray("0 0 300 400") << QByteArray() << 0 << false;
        QTest::newRow("90") << QByteArray("0 0 300 400") << QByteArray() << 90 << false;
        QTest::newRow("180") << QByteArray("0 0 300 400") << QByteArray() << 180 << false;
        QTest::newRow("270") << QByteArray("0 0 300 400") << QByteArray() << 270 << false;
        QTest::newRow("90 inherited") << QByteArray("0 0 300 400") << QByteArray() << 90 << true;
        // A negative turn is valid in PDF: -90 shows the page as 270 does.
        QTest::newRow("-90 inherited") << QByteArray("0 0 300 400") << QByteArray() << -90 << true;
        QTest::newRow("offset crop box")
            << QByteArray("0 0 500 800") << QByteArray("50 60 450 700") << 0 << false;
        QTest::newRow("offset crop box, 90")
            << QByteArray("0 0 500 800") << QByteArray("50 60 450 700") << 90 << false;
    }
    void strokeFollowsDisplayedPage() {
        QFETCH(QByteArray, box);
        QFETCH(QByteArray, crop);
        QFETCH(int, rotate);
        QFETCH(bool, inherited);
        // Used for the input's name and again for the expected name of the saved file.
        const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
        const QString pdf = makePage(m_dir.filePath(tag + ".pdf"), box, crop, rotate, inherited);
        const QImage before = renderPage(pdf, m_dir.path());
        // Where the square annotation shows before: its pixels must stay.
        const QRect square = [&] {
            QRect r;
            for (int y = 0; y < before.height(); ++y)
                for (int x = 0; x < before.width(); ++x)
                    if (near(before.pixel(x, y), Qt::red, 10)) r |= QRect(x, y, 1, 1);
            return r;
        }();

        // A fresh folder for each row, so no earlier output makes the editor pick a numbered name
        // and the exact file name can be compared.
        QTemporaryDir out;
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<AnnotateEditor>(callbacksFor(pdf, out.path(), reports));
        QVERIFY(editor && editor->loaded());
        editor->setTool(1);
        editor->setColorIndex(4);  // blue
        // Points are fractions of the page as displayed, measured from its top left corner. On a
        // 300 × 400 page this runs from (75, 40) to (225, 40).
        editor->addStroke({QPointF(0.25, 0.1), QPointF(0.75, 0.1)});
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join('\n')));
        QCOMPARE(QFileInfo(saved).fileName(), tag + QStringLiteral(" (annotated).pdf"));

        const QImage after = renderPage(saved, out.path());
        // Equal sizes show that the saved page kept its crop box and turn as far as display goes.
        // They also let positions found in `before` be used in `after`.
        QCOMPARE(after.size(), before.size());
        const QColor blue(0x1E, 0x88, 0xE5);
        // The stroke is 40 % of its colour over 60 % of the white page. Red gives 153 + 12 = 165,
        // green 153 + 54.4, rounded to 207, and blue 153 + 91.6, rounded to 245.
        const QColor expected(qRound(0.6 * 255 + 0.4 * blue.red()), qRound(0.6 * 255 + 0.4 * blue.green()),
                              qRound(0.6 * 255 + 0.4 * blue.blue()));
        const QPoint onStroke(after.width() / 2, qRound(after.height() * 0.1));
        QVERIFY2(near(after.pixel(onStroke), expected, 3),
                 qPrintable(QColor(after.pixel(onStroke)).name() + " at " + QString::number(onStroke.y())));
        // Nothing of it anywhere near the other edges.
        const QPoint belowIt(after.width() / 2, qRound(after.height() * 0.9));
        QVERIFY(near(after.pixel(belowIt), Qt::white, 3));
        // Checked before the centre is used: had the search found no red, the next check would
        // look at a meaningless point.
        QVERIFY(!square.isEmpty());
        QVERIFY(near(after.pixel(square.center()), Qt::red, 10));

        // The pattern for a filled annotation list depends on qpdf's indentation. The search for
        // /Annots in the dump does not, so the two checks back each other.
        const QString json = QString::fromUtf8(mustRun("qpdf", {"--json", "--json-key=pages", saved}));
        QVERIFY2(!json.contains(QStringLiteral("\"annotations\": [\n          {")) &&
                     !uncompressed(saved).contains(QStringLiteral("/Annots")),
                 qPrintable(json.left(2000)));
        QCOMPARE(qpdfCheck(saved), 0);
    }

    // A save that failed leaves nothing of its marks behind: the retry writes every mark once.
    void retryAfterFailedSaveHoldsEachMarkOnce_data() {
        QTest::addColumn<bool>("sign");
        QTest::newRow("annotate") << false;
        QTest::newRow("sign") << true;
    }
    void retryAfterFailedSaveHoldsEachMarkOnce() {
        QFETCH(bool, sign);
        const QString pdf = makePage(m_dir.filePath(sign ? "retry-sign.pdf" : "retry.pdf"), "0 0 300 400");
        // A folder that is a file: no write there can succeed, whoever runs the test.
        const QString blocked = m_dir.filePath(sign ? "retry-sign-out" : "retry-out");
        writeFile(blocked, "not a folder");
        auto reports = std::make_shared<Reports>();
        // Held through the base class, so everything from the first save on is the same code for
        // both editors.
        std::unique_ptr<PdfEditor> editor;
        if (sign) {
            auto signer = openEditor<SignatureEditor>(callbacksFor(pdf, blocked, reports));
            QVERIFY(signer && signer->loaded());
            // The signature editor does not allow a save until its pad has a size, which a
            // laid-out sheet would normally give it.
            signer->setPadSize(QSizeF(300, 100));
            signer->addStroke({QPointF(0.1, 0.5), QPointF(0.9, 0.5)});
            editor = std::move(signer);
        } else {
            auto annotator = openEditor<AnnotateEditor>(callbacksFor(pdf, blocked, reports));
            QVERIFY(annotator && annotator->loaded());
            annotator->setColorIndex(5);  // black
            annotator->addStroke({QPointF(0.2, 0.5), QPointF(0.8, 0.5)});
            editor = std::move(annotator);
        }
        QVERIFY(saveAndWait(*editor, *reports).isEmpty());
        QCOMPARE(reports->failures.size(), 1);
        // Only the start is compared; what follows is the reason, whose wording this test leaves
        // open.
        const QString failure = sign ? QStringLiteral("Couldn't save the signed PDF.")
                                     : QStringLiteral("Couldn't save the annotated PDF.");
        QVERIFY2(reports->failures.first().startsWith(failure), qPrintable(reports->failures.first()));
        QVERIFY(!editor->saving());
        // The marks outlive the failure, so the user can save again without drawing them anew.
        QVERIFY(editor->canSave());

        // Turning the blocking file into a folder of the same name lets the same editor succeed at
        // the same output path, with no new editor or callbacks.
        QVERIFY(QFile::remove(blocked));
        QVERIFY(QDir().mkpath(blocked));
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join('\n')));
        const QString dump = uncompressed(saved);
        if (sign) {
            // Counts the operators that draw the signature, whatever number its resource name ends
            // in. A second one would mean that the failed attempt had left its mark in the
            // document.
            QCOMPARE(dump.count(QRegularExpression(QStringLiteral("/ZintuSignature\\d* Do"))), 1);
        } else {
            // Black is black in the file, not a colour of the screen's appearance.
            QCOMPARE(dump.count(QStringLiteral("0.000 0.000 0.000 RG")), 1);
            const QImage page = renderPage(saved, m_dir.path());
            // The stroke runs from 0.2 to 0.8 of the width at half height, so it crosses the
            // centre. The wide tolerance allows for a thin line being antialiased.
            QVERIFY(near(page.pixel(page.width() / 2, page.height() / 2), Qt::black, 40));
        }
    }

    // A save changes what the marks touch: the input's stored streams (its JPEG, its font file
    // stored hex over Flate) go out byte for byte, and what the save adds is compressed.
    void savesKeepStoredStreams_data() {
        QTest::addColumn<QString>("editor");
        QTest::newRow("annotate") << "annotate";
        QTest::newRow("sign") << "sign";
        QTest::newRow("fill form") << "form";
    }
    void savesKeepStoredStreams() {
        QFETCH(QString, editor);
        const QString pdf = makeStoredStreamsPdf(m_dir.filePath("stored-" + editor + ".pdf"));
        const StoredStreams before = storedStreams(pdf);
        // The comparisons further down mean something only if both streams were found in the
        // input.
        QVERIFY(!before.font.isEmpty() && !before.jpeg.isEmpty());
        QTemporaryDir out;
        auto reports = std::make_shared<Reports>();
        const EditorCallbacks callbacks = callbacksFor(pdf, out.path(), reports);
        std::unique_ptr<PdfEditor> opened;
        if (editor == "annotate") {
            auto annotator = openEditor<AnnotateEditor>(callbacks);
            QVERIFY(annotator && annotator->loaded());
            annotator->setColorIndex(5);  // black
            annotator->addStroke({QPointF(0.2, 0.5), QPointF(0.8, 0.5)});
            opened = std::move(annotator);
        } else if (editor == "sign") {
            auto signer = openEditor<SignatureEditor>(callbacks);
            QVERIFY(signer && signer->loaded());
            signer->setPadSize(QSizeF(300, 100));
            signer->addStroke({QPointF(0.1, 0.5), QPointF(0.9, 0.5)});
            opened = std::move(signer);
        } else {
            auto filler = openEditor<FormFillerEditor>(callbacks);
            QVERIFY(filler);
            // The fields are waited for separately, as they may not be there yet when openEditor
            // returns.
            QTRY_VERIFY_WITH_TIMEOUT(filler->hasFields(), kEventually);
            // Field 0 is "name", the form's only field. Changing "Ann" makes the save write a new
            // value rather than pass the form through.
            filler->setText(0, "Zed");
            opened = std::move(filler);
        }
        const QString saved = saveAndWait(*opened, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join(u'\n')));
        QCOMPARE(qpdfCheck(saved), 0);

        const StoredStreams after = storedStreams(saved);
        // Equal stored bytes rule out decoding and encoding again, which for a JPEG would lose
        // quality even if it looked alike.
        QVERIFY(after.jpeg == before.jpeg);
        // On a mismatch the two sizes are printed in place of the bytes. A much smaller result
        // would point to the hex layer having been dropped.
        QVERIFY2(after.font == before.font, qPrintable(QString("font file stored in %1 bytes, was %2")
                                                           .arg(after.font.size())
                                                           .arg(before.font.size())));
        // Covers the whole saved file, so a stream from the input that has no filter on output
        // fails this as much as a newly added one.
        QCOMPARE(after.plain, 0);
        // Matching bytes alone do not show that the page still refers to the font and draws its
        // line; finding the text does.
        QVERIFY(pdftotext(saved).contains("Hello font"));

        // The marks are there.
        if (editor == "annotate") {
            const QImage page = renderPage(saved, out.path());
            QVERIFY(near(page.pixel(page.width() / 2, page.height() / 2), Qt::black, 40));
        } else if (editor == "sign") {
            QCOMPARE(uncompressed(saved).count(QRegularExpression("/ZintuSignature\\d* Do")), 1);
        } else {
            // qpdf's JSON writes text strings with a "u:" prefix, which is part of the expected
            // value here and in formEditor.
            QCOMPARE(qpdfFields(saved).values.value("name"), QStringLiteral("u:Zed"));
        }
    }

    // Undo takes back the newest stroke of the page shown only; Save needs a stroke somewhere.
    void undoAndSaveState() {
        const QString pdf = m_dir.filePath("three.pdf");
        makeTextPdf(pdf, pageTexts(QStringLiteral("P"), 3));
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<AnnotateEditor>(callbacksFor(pdf, m_dir.path(), reports));
        QVERIFY(editor && editor->loaded());
        QCOMPARE(editor->pageCount(), 3);
        QVERIFY(!editor->canSave() && !editor->canUndo());
        editor->addStroke({QPointF(0.1, 0.1)});  // a click: no stroke
        QVERIFY(!editor->canSave());
        editor->addStroke({QPointF(0.1, 0.1), QPointF(0.2, 0.2)});
        editor->nextPage();
        editor->nextPage();
        QCOMPARE(editor->pageText(), QStringLiteral("3 / 3"));
        // The stroke drawn on page 1 does not count: canUndo() looks at the page shown.
        QVERIFY(!editor->canUndo());
        editor->addStroke({QPointF(0.1, 0.1), QPointF(0.2, 0.2)});
        editor->addStroke({QPointF(0.3, 0.1), QPointF(0.4, 0.2)});
        editor->undo();
        // strokes() is indexed by page from 0, so 2 is the page labelled "3 / 3". One of its two
        // strokes is gone, while the next line finds page 1 untouched.
        QCOMPARE(editor->strokes().value(2).size(), 1);
        QCOMPARE(editor->strokes().value(0).size(), 1);
        editor->undo();
        // The last stroke left is on page 1, so Undo can reach it only after going back there.
        editor->setPageIndex(0);
        editor->undo();
        QVERIFY(!editor->canSave());
    }

    // The placement of the worked examples: a 1104 × 400 picture at 30 % in the bottom-right corner.
    void signaturePlacement_data() {
        // `box` and `bounds` are in the page's own unturned PDF space, with y upwards, so in an
        // upright row a signature at the bottom has a small y.
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<int>("rotate");
        QTest::addColumn<QRectF>("bounds");
        // The width is 30 % of 595, or 178.5, and the height 178.5 × 400 / 1104 = 64.67. With a
        // margin of 36 points, x is 595 - 36 - 178.5 = 380.5 and y is 36.
        QTest::newRow("upright") << QRectF(0, 0, 595, 842) << 0 << QRectF(380.5, 36, 178.5, 64.67);
        // Turned, the page shows 792 wide, so the signature is 237.6 long and 86.09 high, and the
        // two swap in page space. The displayed bottom right is the unturned top right: x = 612 -
        // 36 - 86.09 = 489.91 and y = 792 - 36 - 237.6 = 518.4.
        QTest::newRow("90") << QRectF(0, 0, 612, 792) << 90 << QRectF(489.91, 518.4, 86.09, 237.6);
        // At 270 the displayed bottom right is the unturned bottom left, so both coordinates are
        // simply the margin.
        QTest::newRow("270") << QRectF(0, 0, 612, 792) << 270 << QRectF(36, 36, 86.09, 237.6);
        // Here the width is 30 % of 400, or 120. Within the box x is 400 - 36 - 120 = 244, and the
        // box's own origin is added to both coordinates.
        QTest::newRow("offset crop box")
            << QRectF(50, 60, 400, 640) << 0 << QRectF(50 + 244, 60 + 36, 120, 43.48);
    }
    void signaturePlacement() {
        QFETCH(QRectF, box);
        QFETCH(int, rotate);
        QFETCH(QRectF, bounds);
        const SignaturePlacement placement =
            placeSignature(PageGeometry{box, rotate}, QSize(1104, 400), 30, SignCorner::bottomRight);
        const QRectF got = placement.bounds;
        // The expected values are rounded to two decimals, so they are compared within a tenth of
        // a point.
        QVERIFY2(
            std::abs(got.x() - bounds.x()) < 0.1 && std::abs(got.y() - bounds.y()) < 0.1 &&
                std::abs(got.width() - bounds.width()) < 0.1 &&
                std::abs(got.height() - bounds.height()) < 0.1,
            qPrintable(
                QStringLiteral("%1 %2 %3 %4").arg(got.x()).arg(got.y()).arg(got.width()).arg(got.height())));
    }

    // An "L" signed on a page of any turn stands upright in the chosen corner as the page shows.
    void signatureStandsUpright_data() {
        QTest::addColumn<int>("rotate");
        QTest::addColumn<int>("corner");
        QTest::newRow("0, bottom right") << 0 << int(SignCorner::bottomRight);
        QTest::newRow("90, bottom right") << 90 << int(SignCorner::bottomRight);
        QTest::newRow("180, top left") << 180 << int(SignCorner::topLeft);
        QTest::newRow("270, bottom left") << 270 << int(SignCorner::bottomLeft);
    }
    void signatureStandsUpright() {
        QFETCH(int, rotate);
        QFETCH(int, corner);
        const QString pdf = makePage(m_dir.filePath(QStringLiteral("sign-%1-%2.pdf").arg(rotate).arg(corner)),
                                     "0 0 300 400", {}, rotate);
        QTemporaryDir out;
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<SignatureEditor>(callbacksFor(pdf, out.path(), reports));
        QVERIFY(editor && editor->loaded());
        // A square pad gives a square signature, which is why the single `side` below serves as
        // both its width and its height.
        editor->setPadSize(QSizeF(200, 200));
        editor->setCorner(corner);
        editor->setWidthPercent(50);
        // Down the left side, then along the bottom: thick strokes so they show at 72 dpi.
        for (int i = 0; i < 8; ++i) {
            // The eight strokes nest: the bar moves right from 0.10 to 0.17 of the pad while the
            // foot rises from 0.90 to 0.83. Together they form an "L" about 0.07 of the pad thick.
            const double d = 0.1 + i * 0.01;
            editor->addStroke({QPointF(d, 0.1), QPointF(d, 0.9), QPointF(0.9, 0.9 - (i * 0.01))});
        }
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join('\n')));
        const QImage page = renderPage(saved, out.path());
        const QRect ink = inkBox(page);
        QVERIFY(!ink.isEmpty());
        // In its corner, 36 points from the two nearest edges (the ink starts a tenth into the pad).
        const bool right = corner == int(SignCorner::bottomRight) || corner == int(SignCorner::topRight);
        const bool top = corner == int(SignCorner::topLeft) || corner == int(SignCorner::topRight);
        // Half the width as displayed, following setWidthPercent(50): 150 on the upright 300 × 400
        // page and 200 once it is turned by 90.
        const double side = page.width() * 0.5;
        // For the upright bottom right row `left` is 300 - 36 - 150 = 114 and `upper` is 400 - 36
        // - 150 = 214. The ink starts a tenth of the side further in, at about (129, 229).
        const double left = right ? page.width() - 36 - side : 36;
        const double upper = top ? 36 : page.height() - 36 - side;
        // Three pixels of slack cover half the pen's width and the antialiased edge.
        QVERIFY2(std::abs(ink.left() - (left + side * 0.1)) <= 3 &&
                     std::abs(ink.top() - (upper + side * 0.1)) <= 3,
                 qPrintable(QStringLiteral("ink at %1,%2").arg(ink.left()).arg(ink.top())));
        // Upright: the bar runs down the left and the foot along the bottom.
        auto darkIn = [&](const QRect& r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x) n += isInk(page.pixel(x, y));
            return n;
        };
        // The corners of the ink's own box are probed with rectangles a quarter of its width and
        // height, so the check does not depend on where the signature was placed.
        const int w = ink.width() / 4, h = ink.height() / 4;
        QVERIFY(darkIn(QRect(ink.left(), ink.top(), w, h)) > 0);
        // This is the corner an upright "L" leaves empty. A quarter or half turn, or a mirror
        // image either way, would put ink here.
        QCOMPARE(darkIn(QRect(ink.right() - w, ink.top(), w, h)), 0);
        QVERIFY(darkIn(QRect(ink.right() - w, ink.bottom() - h, w, h)) > 0);
        QCOMPARE(qpdfCheck(saved), 0);
    }

    // The signature editor starts on the last page and keeps its settings in range.
    void signatureSettings() {
        const QString pdf = m_dir.filePath("sign-three.pdf");
        makeTextPdf(pdf, pageTexts(QStringLiteral("S"), 3));
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<SignatureEditor>(callbacksFor(pdf, m_dir.path(), reports));
        QVERIFY(editor && editor->loaded());
        // Pages are numbered from 1 here, unlike setPageIndex() in the annotate editor, which
        // counts from 0.
        QCOMPARE(editor->page(), 3);
        QCOMPARE(editor->pageLabel(), QStringLiteral("Page 3 of 3"));
        editor->setPage(7);
        QCOMPARE(editor->page(), 3);
        // 55 is the upper limit, so asking for 80 ends there.
        editor->setWidthPercent(80);
        QCOMPARE(editor->widthText(), QStringLiteral("55%"));
        editor->addStroke({QPointF(0.1, 0.1), QPointF(0.5, 0.5)});
        QVERIFY(!editor->canSave());  // the pad has not been laid out
        editor->setPadSize(QSizeF(500, 200));
        QVERIFY(editor->canSave());
        editor->clear();
        QVERIFY(!editor->canSave());
    }

    // A drag becomes a rectangle only past 1 % of the page either way, and one past the page's
    // edge stays as drawn; Undo takes back the newest rectangle of the page shown only, and Save
    // needs a rectangle left on some page.
    void redactionMarks() {
        const QString pdf = makeTextPdf(m_dir.filePath("marks.pdf"), pageTexts("marks", 2));
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<RedactEditor>(callbacksFor(pdf, m_dir.path(), reports));
        QVERIFY(editor && editor->loaded());
        // Exactly 0.01 is still too small, and one long side does not make up for it: both width
        // and height have to be more than 0.01, as in the 0.011 square accepted below.
        editor->addRect(QRectF(0.1, 0.1, 0.01, 0.5));
        editor->addRect(QRectF(0.1, 0.1, 0.5, 0.01));
        QCOMPARE(editor->countText(), QStringLiteral("0 on this page"));
        QVERIFY(!editor->canSave());
        QVERIFY(!editor->canUndo());
        editor->addRect(QRectF(0.1, 0.1, 0.011, 0.011));
        // Reaches from x = -0.2 to 0.3 and from y = 0.5 to 1.2, so it passes the left and the
        // bottom edge. Reading it back below shows that it is not clipped when stored.
        editor->addRect(QRectF(-0.2, 0.5, 0.5, 0.7));
        QCOMPARE(editor->countText(), QStringLiteral("2 on this page"));
        QCOMPARE(editor->pageRects().last().toRectF(), QRectF(-0.2, 0.5, 0.5, 0.7));

        editor->nextPage();
        QCOMPARE(editor->countText(), QStringLiteral("0 on this page"));
        QVERIFY(!editor->canUndo());
        QVERIFY(editor->canSave());
        // Nothing is marked on page 2, so this must do nothing. Going back to page 1 shows that
        // its two rectangles were not touched.
        editor->undo();
        editor->previousPage();
        QCOMPARE(editor->countText(), QStringLiteral("2 on this page"));
        editor->undo();
        editor->undo();
        QVERIFY(!editor->canSave());
    }

    // The save replaces the marked page by its picture at the page's own size and copies the
    // others; a page that cannot be drawn fails the save with the editor's sentence and no file.
    void redactionSaves() {
        // A folder of its own, so no other test's output can change the name expected for the
        // saved file.
        const QString folder = m_dir.filePath("redacted");
        QVERIFY(QDir().mkpath(folder));
        const QString pdf =
            makeTextPdf(m_dir.filePath("three.pdf"), pageTexts("three", 3), QPageSize(QPageSize::Letter));
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<RedactEditor>(callbacksFor(pdf, folder, reports));
        QVERIFY(editor && editor->loaded());
        editor->nextPage();
        // Page 2 alone is marked; pages 1 and 3 are the ones expected to be copied.
        editor->addRect(QRectF(0.05, 0.05, 0.6, 0.2));
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join(u'\n')));
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("three (redacted).pdf"));
        QCOMPARE(pageCount(saved), 3);
        const QString text = pdftotext(saved);
        QVERIFY(text.contains("three page 1") && text.contains("three page 3"));
        // The page becomes one picture, so all its text is gone from the file, not just the words
        // under the rectangle.
        QVERIFY(!text.contains("three page 2"));
        const QByteArray images = mustRun("pdfimages", {"-list", saved});
        // pdfimages lists page, number, type, width and height. A Letter page is 8.5 × 11 inches,
        // so 2550 × 3300 pixels is 300 dots an inch, on page 2 as that page's only expected
        // picture.
        QVERIFY2(
            QRegularExpression("\\n +2 +0 +image +2550 +3300 ").match(QString::fromLatin1(images)).hasMatch(),
            images.constData());
        // The editor still counts as saving after a success, which is why saveAndWait does not
        // wait for this to turn false once a path has been reported.
        QVERIFY(editor->saving());
    }

    // A form's rows as the sheet shows them, a form without fields says so, and the save writes
    // the values, flattened on request.
    void formEditor() {
        auto reports = std::make_shared<Reports>();
        const QString plain = makeTextPdf(m_dir.filePath("no-form.pdf"), {"nothing to fill"});
        auto empty = openEditor<FormFillerEditor>(callbacksFor(plain, m_dir.path(), reports));
        QVERIFY(empty);
        // openEditor returns before the fields need be known, so the sentence is waited for.
        QTRY_COMPARE_WITH_TIMEOUT(empty->message(),
                                  QStringLiteral("No fillable form fields found in this PDF."), kEventually);
        QVERIFY(!empty->canSave());

        const QString folder = m_dir.filePath("forms");
        QVERIFY(QDir().mkpath(folder));
        const QString form = makeFormPdf(m_dir.filePath("form.pdf"));
        auto editor = openEditor<FormFillerEditor>(callbacksFor(form, folder, reports));
        QVERIFY(editor);
        QTRY_VERIFY_WITH_TIMEOUT(editor->hasFields(), kEventually);
        QStringList rows;
        for (const QVariant& field : editor->fields())
            rows.append(field.toMap().value("name").toString() + u':' +
                        field.toMap().value("kind").toString());
        // This order fixes the indexes used below: 1 is "city", 3 is "size" and 4 is "colour".
        QCOMPARE(rows, (QStringList{"name:text", "city:text", "agree:checkbox", "size:radio", "colour:choice",
                                    "fruit:choice"}));
        QVERIFY(editor->canSave());
        editor->setText(1, "Springfield");
        editor->setSelection(3, "S");
        editor->setSelection(4, "Purple");  // not an option: stays
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join(u'\n')));
        QCOMPARE(QFileInfo(saved).fileName(), QStringLiteral("form (filled).pdf"));
        const QpdfFields fields = qpdfFields(saved);
        QCOMPARE(fields.values.value("city"), QStringLiteral("u:Springfield"));
        // A radio button's value is a PDF name, written with a slash, whereas the text and choice
        // values are strings and carry "u:".
        QCOMPARE(fields.values.value("size"), QStringLiteral("/S"));
        QCOMPARE(fields.values.value("colour"), QStringLiteral("u:Red"));

        // A second editor reads the same input, which the first save left alone, and writes to the
        // same folder. As "form (filled).pdf" exists by now, the new file gets " (1)".
        auto flattening = openEditor<FormFillerEditor>(callbacksFor(form, folder, reports));
        QVERIFY(flattening);
        QTRY_VERIFY_WITH_TIMEOUT(flattening->hasFields(), kEventually);
        flattening->setFlatten(true);
        flattening->setText(0, "Zed");
        const QString flat = saveAndWait(*flattening, *reports);
        QCOMPARE(QFileInfo(flat).fileName(), QStringLiteral("form (filled) (1).pdf"));
        QVERIFY(!qpdfFields(flat).hasForm);
        // With the form gone, the value can be found only if it was drawn into the page itself.
        QVERIFY(pdftotext(flat).contains("Zed"));
    }

    // A form nested past what can be filled is refused as the sheet opens, with the reason, and
    // Save stays off.
    void formEditorRefusesDeepForm() {
        auto reports = std::make_shared<Reports>();
        // 20,000 levels, far beyond the 32 that the sentence names.
        const QString deep = makeNestedFormPdf(m_dir.filePath("deep-form.pdf"), 20000);
        auto editor = openEditor<FormFillerEditor>(callbacksFor(deep, m_dir.path(), reports));
        QVERIFY(editor);
        QTRY_COMPARE_WITH_TIMEOUT(
            editor->message(),
            QStringLiteral("deep-form.pdf's form fields are nested more than 32 levels deep."), kEventually);
        QVERIFY(!editor->hasFields());
        QVERIFY(!editor->canSave());
    }

    // A page drawing an image that declares 100,000 × 100,000 pixels is neither previewed nor
    // drawn: the canvas and the save say so, naming the page, while the other page is shown and
    // redacted as usual.
    void redactionRefusesPageTooLargeToDraw() {
        // Page 1 draws the huge image and page 2 holds the text "plain page".
        const QString pdf = makeHugeImagePdf(m_dir.filePath("scan.pdf"), 100000, "plain page");
        const QString folder = m_dir.filePath("scan-out");
        QVERIFY(QDir().mkpath(folder));
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<RedactEditor>(callbacksFor(pdf, folder, reports));
        QVERIFY(editor && editor->loaded());
        const QString tooLarge = QStringLiteral("Page 1 of scan.pdf is too large to draw.");
        QTRY_COMPARE_WITH_TIMEOUT(editor->pageProblem(), tooLarge, kEventually);
        QVERIFY(editor->pageImage().isNull());
        // A marked page has to be drawn to become a picture, so this rectangle is what makes the
        // save run into the problem.
        editor->addRect(QRectF(0.1, 0.1, 0.3, 0.3));
        QVERIFY(saveAndWait(*editor, *reports).isEmpty());
        QCOMPARE(reports->failures.last(), QStringLiteral("Couldn't save the redacted PDF. ") + tooLarge);

        // With its mark gone, page 1 no longer needs drawing and can be copied, so the next save
        // succeeds although the page still cannot be shown.
        editor->undo();
        editor->nextPage();
        QVERIFY(editor->pageProblem().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(!editor->pageImage().isNull(), kEventually);
        editor->addRect(QRectF(0, 0, 1, 1));
        const QString saved = saveAndWait(*editor, *reports);
        QVERIFY2(!saved.isEmpty(), qPrintable(reports->failures.join(u'\n')));
        QCOMPARE(pageCount(saved), 2);
        // Reads from page 2 on. The rectangle covers that whole page, and its text must not
        // survive beneath the picture.
        QVERIFY(!pdftotext(saved, {"-f", "2"}).contains("plain page"));
    }

    // A form whose fields poppler would take minutes to build, as it does to draw any page (one
    // field of 2,000 widgets), is neither previewed nor redacted: the canvas and the save say why.
    void redactionRefusesFormTooLargeToDraw() {
        const QString pdf = makeWideFormPdf(m_dir.filePath("wide.pdf"), 2000);
        auto reports = std::make_shared<Reports>();
        auto editor = openEditor<RedactEditor>(callbacksFor(pdf, m_dir.path(), reports));
        QVERIFY(editor && editor->loaded());
        // The sentence names the file and no page, as the form stands in the way of drawing any
        // page.
        const QString tooLarge = QStringLiteral("wide.pdf's form is too large to draw.");
        QTRY_COMPARE_WITH_TIMEOUT(editor->pageProblem(), tooLarge, kEventually);
        QVERIFY(editor->pageImage().isNull());
        editor->addRect(QRectF(0.1, 0.1, 0.3, 0.3));
        QVERIFY(saveAndWait(*editor, *reports).isEmpty());
        QCOMPARE(reports->failures.last(), QStringLiteral("Couldn't save the redacted PDF. ") + tooLarge);
    }

    // The two sheets load over their controllers and show their state: the count of the page
    // shown and Save following it, the sentence of a form without fields.
    void redactAndFormSheetsLoad() {
        // Declared before the views so that it is destroyed after them. Each controller likewise
        // comes before the view bound to it.
        QQmlEngine engine;
        auto reports = std::make_shared<Reports>();
        const auto load = [&](const QUrl& url, QObject* controller) {
            QQmlComponent component(&engine, url);
            // The controller is passed as an initial property, so it is set before the sheet's
            // bindings are first evaluated. If the sheet does not load, the result is null and the
            // QML errors are logged for the caller's QVERIFY.
            std::unique_ptr<QObject> view(component.createWithInitialProperties(
                {{QStringLiteral("controller"), QVariant::fromValue(controller)}}));
            if (!view) qWarning() << component.errorString();
            return view;
        };
        const QString pdf = makeTextPdf(m_dir.filePath("sheet.pdf"), pageTexts("sheet", 2));
        auto redact = openEditor<RedactEditor>(callbacksFor(pdf, m_dir.path(), reports));
        QVERIFY(redact);
        // The address comes from the operation's descriptor, so the sheet tested is the one that
        // the operation itself names.
        auto redactView = load(PDFRedactOperation::descriptor.view, redact.get());
        QVERIFY(redactView);
        QObject* save = redactView->findChild<QObject*>("saveButton");
        QVERIFY(save);
        QVERIFY(!save->property("enabled").toBool());
        // Added through the controller, not the canvas. The label and the button are read straight
        // afterwards, so they have to follow its change signals without a wait.
        redact->addRect(QRectF(0.1, 0.1, 0.3, 0.3));
        QCOMPARE(redactView->findChild<QObject*>("rectCount")->property("text").toString(),
                 QStringLiteral("1 on this page"));
        QVERIFY(save->property("enabled").toBool());
        QCOMPARE(save->property("text").toString(), QStringLiteral("Save"));

        auto form = openEditor<FormFillerEditor>(callbacksFor(pdf, m_dir.path(), reports));
        QVERIFY(form);
        auto formView = load(PDFFillFormsOperation::descriptor.view, form.get());
        QVERIFY(formView);
        QTRY_COMPARE_WITH_TIMEOUT(formView->findChild<QObject*>("formMessage")->property("text").toString(),
                                  QStringLiteral("No fillable form fields found in this PDF."), kEventually);
        QVERIFY(!formView->findChild<QObject*>("saveButton")->property("enabled").toBool());
        QVERIFY(!formView->findChild<QObject*>("flattenToggle")->property("enabled").toBool());

        auto filled = openEditor<FormFillerEditor>(
            callbacksFor(makeFormPdf(m_dir.filePath("sheet-form.pdf")), m_dir.path(), reports));
        QVERIFY(filled);
        // The fields are there before the sheet is loaded, so its rows exist by the time the items
        // are walked.
        QTRY_VERIFY_WITH_TIMEOUT(filled->hasFields(), kEventually);
        auto filledView = load(PDFFillFormsOperation::descriptor.view, filled.get());
        QVERIFY(filledView);
        // What the controls shown say, in the sheet's order: the text fields' values and the
        // pickers' choices.
        QStringList shown;
        // A std::function, because the lambda has to call itself by name. An invisible item ends
        // the walk for everything inside it, so hidden controls do not get into the list.
        std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
            if (!item->isVisible()) return;
            // Returning here also keeps the walk out of the control's inner items, so each text
            // field or picker adds one entry.
            if (item->inherits("QQuickTextField")) return shown.append(item->property("text").toString());
            if (item->inherits("QQuickComboBox"))
                return shown.append(item->property("currentText").toString());
            for (QQuickItem* child : item->childItems()) walk(child);
        };
        QQuickItem* root = qobject_cast<QQuickItem*>(filledView.get());
        QVERIFY(root);
        walk(root);
        // Five entries for six fields: the checkbox is neither of the two types collected. "L" is
        // the radio field "size", so the sheet shows that one as a picker too.
        QCOMPARE(shown, (QStringList{"Ann", "", "L", "Red", "Cherry"}));
        QVERIFY(filledView->findChild<QObject*>("saveButton")->property("enabled").toBool());
    }
};

// Supplies main() with the application object that the QML sheets need. The class is declared in a
// .cpp file, so the code moc generates for it is included below, after the declaration.
QTEST_MAIN(PdfEditorsTest)
#include "tst_pdfeditors.moc"
