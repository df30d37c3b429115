/*
 * Runs the QR, text recognition and palette operations on pictures made on the spot and checks the
 * output text, file names, status lines and error messages. Inputs go into one temporary directory
 * shared by the whole suite, outputs land beside them, and failureOf turns a thrown OperationError
 * into a string to compare. Outside tools such as qrencode, zbarimg and convert make or read
 * pictures independently of the operations under test. Qt Test runs the slots in the order they
 * are declared, and that matters: qrGeneratorPrefill writes the notes.txt that
 * qrGeneratorScaleAndFailures runs on.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/ImageTextOperations.h"
#include "operations/image/PaletteExtractionOperation.h"
#include "operations/image/QRGeneratorOperation.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

// The run's one output, read as text.
QString outputText(const OperationResult& result) {
    // A wrong count or an unreadable file comes back as marked text, so the caller's comparison
    // fails showing, say, "<2 outputs>", and first() is not called on an empty list.
    if (result.outputs.size() != 1) return QStringLiteral("<%1 outputs>").arg(result.outputs.size());
    QFile file(result.outputs.first().path());
    if (!file.open(QIODevice::ReadOnly)) return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

// Gives the message a user would see when the run throws an OperationError, or "<no error>" when
// it succeeds. Another kind of exception is not caught here and goes on to the test.
QString failureOf(const OperationType& type, const QString& path, OperationConfig* config = nullptr) {
    try {
        runOperation(type, {path}, config);
    } catch (const OperationError& e) {
        return e.userMessage();
    }
    return QStringLiteral("<no error>");
}

// libvips picks the file format from the suffix of the path, so the name given here decides
// between PNG and JPEG.
void save(const VImage& image, const QString& path) {
    image.write_to_file(QFile::encodeName(path).constData());
}

// The share of the expected words found in the text, each found word used once.
double wordAccuracy(const QString& expected, const QString& text) {
    // Lower case and no punctuation, so "harbour." and "Harbour" count as the same word. Where the
    // line breaks fall makes no difference either, since a newline splits like a space.
    const auto words = [](const QString& s) {
        QStringList out;
        for (const QString& w : s.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            out << w.toLower().remove(QRegularExpression("[^\\w]"));
        return out;
    };
    const QStringList want = words(expected);
    // Not const, because a match is taken out of it. The paragraph has "the" six times, and a text
    // with one "the" scores for one of them. Extra words and a different order don't lower the
    // score.
    QStringList have = words(text);
    int found = 0;
    for (const QString& w : want)
        if (have.removeOne(w)) ++found;
    // An empty expectation scores 0 rather than dividing zero by zero, so it can't pass a
    // threshold by accident.
    return want.isEmpty() ? 0 : double(found) / double(want.size());
}

// Has 41 words, so the 0.95 threshold used below asks for 39 of them: 39/41 is 0.951, while 38/41
// is 0.927. Two misread words are allowed, a third fails.
const QString kParagraph = QStringLiteral(
    "The quick brown fox jumps over the lazy dog while seven bright lanterns glow above the quiet "
    "harbour. Every morning the baker opens his small shop at half past six and sells fresh bread to "
    "the fishermen returning from the sea.");

}  // namespace

// One object serves all the slots, so files in m_dir stay from one test to the next until the
// object is destroyed. The tests that count files by wildcard rely on no other test using the same
// stem.
class TestImageText : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test calls this once before the other slots, and a failed check here keeps them from
    // running.
    void initTestCase() {
        // Qt's per-thread font caches hang off a process-wide store made on first use. Made here,
        // before the runner's threads, it outlives them, so the threads that drew swatch labels
        // give their caches back when they end (as in the window, which has fonts from the start).
        QVERIFY(QFontMetricsF(QFont()).height() > 0);
        ensureImageIO();
        QVERIFY(m_dir.isValid());
    }

    // ---- QR reader

    void qrReadsEveryLevel_data() {
        QTest::addColumn<QString>("level");
        for (const char* level : {"L", "M", "Q", "H"}) QTest::newRow(level) << level;
    }
    void qrReadsEveryLevel() {
        QFETCH(QString, level);
        // Mixes two-byte and three-byte UTF-8 characters with a line break, so the decoded text
        // shows both that the encoding is kept and that the newline survives.
        const QString text = "Grüße aus 東京 ✓ " + level + "\nzweite Zeile";
        const QString file = path("level-" + level + ".png");
        // The "--" ends the options, so the text after it is taken as data whatever it starts
        // with.
        mustRun("qrencode", {"-l", level, "-s", "4", "-o", file, "--", text});
        QString status;
        const OperationResult result =
            runOperation(OperationType::of<QRReaderOperation>(), {file}, nullptr, {}, &status);
        QCOMPARE(outputText(result), text);
        QCOMPARE(QFileInfo(result.outputs.first().path()).fileName(), "level-" + level + " (qr text).txt");
        QCOMPARE(status, "Decoded 1 code from level-" + level + ".png");
    }

    void qrReadsTwoCodesInOrder() {
        mustRun("qrencode", {"-s", "4", "-o", path("first.png"), "--", "first"});
        mustRun("qrencode", {"-s", "4", "-o", path("second.png"), "--", "second"});
        const VImage a = VImage::new_from_file(QFile::encodeName(path("first.png")).constData());
        const VImage b = VImage::new_from_file(QFile::encodeName(path("second.png")).constData());
        // The second code above the first, then side by side: reading order either way.
        save(b.join(a, VIPS_DIRECTION_VERTICAL), path("stacked.png"));
        // Both texts fit the smallest code and are drawn with the same options, so the two
        // pictures are equally large and joining them cuts nothing off.
        save(a.join(b, VIPS_DIRECTION_HORIZONTAL), path("row.png"));
        QString status;
        QCOMPARE(outputText(runOperation(OperationType::of<QRReaderOperation>(), {path("stacked.png")},
                                         nullptr, {}, &status)),
                 QString("second\nfirst"));
        QCOMPARE(status, QString("Decoded 2 codes from stacked.png"));
        QCOMPARE(outputText(runOperation(OperationType::of<QRReaderOperation>(), {path("row.png")})),
                 QString("first\nsecond"));
    }

    void qrReadFailures() {
        save(VImage::black(80, 60) + 255, path("blank.png"));
        QCOMPARE(failureOf(OperationType::of<QRReaderOperation>(), path("blank.png")),
                 QString("No QR code found in blank.png."));
        // What the command line shows for it beside a file that is read.
        mustRun("qrencode", {"-o", path("code.png"), "--", "hello"});
        // Runs the real program on one picture without a code and one with a code. The exit code
        // is 2 although the second file succeeds, and the first line on the error stream carries
        // the file's name before the message.
        const ToolRun run =
            runTool(zintuBinary(), {"run", "image.qr-read", path("blank.png"), path("code.png")});
        QCOMPARE(run.exitCode, 2);
        QCOMPARE(QString::fromUtf8(run.err).split('\n').first(),
                 QString("blank.png: No QR code found in blank.png."));
        // The standard output holds the path written for code.png; trimming drops the line end
        // before the file is removed.
        QFile::remove(QString::fromUtf8(run.out).trimmed());
        // The suffix says PNG but the content is plain text, so this fails at reading the picture,
        // with another message than a picture that has no code.
        writeFile(path("fake.png"), "not a picture");
        QCOMPARE(failureOf(OperationType::of<QRReaderOperation>(), path("fake.png")),
                 QString("Couldn't read fake.png."));
        // Output names add a bracketed part to the stem, as in "level-L (qr text).txt", so these
        // patterns would catch a file left behind by the failed runs.
        QCOMPARE(QDir(m_dir.path()).entryList({"blank (*", "fake (*"}).size(), 0);
    }

    // ---- QR generator

    void qrGeneratorPrefill() {
        // This file stays in the directory as the input of qrGeneratorScaleAndFailures. The spaces
        // and newline around the word show up in the prefill check below, which expects them gone.
        writeFile(path("notes.txt"), "  hello\n");
        const InputList one = inputsFor({path("notes.txt")});
        QVERIFY(OperationType::of<QRGeneratorOperation>().canRun(one));
        // One text file is accepted; two of them, or a picture, are not.
        QVERIFY(!OperationType::of<QRGeneratorOperation>().canRun(
            inputsFor({path("notes.txt"), path("notes.txt")})));
        save(VImage::black(8, 8), path("pic.png"));
        QVERIFY(!OperationType::of<QRGeneratorOperation>().canRun(inputsFor({path("pic.png")})));
        QCOMPARE(QRGeneratorOperation::makeConfig(one)->text, QString("hello"));

        // The first 1200 characters, counted before trimming; an emoji with its modifier is one.
        QByteArray longText = "\n\n  " + QByteArray(1300, 'a');
        // Four whitespace characters and 1196 letters make up the first 1200, and trimming then
        // leaves 1196. Trimming first would have left 1200.
        writeFile(path("long.txt"), longText);
        QCOMPARE(QRGeneratorOperation::prefillText(path("long.txt")), QString(1196, 'a'));
        // One such emoji is two code points and four UTF-16 units, so a cut at 1200 units would
        // keep 300 of them instead of 1200. The megabyte of x behind them must leave the result
        // unchanged.
        writeFile(path("emoji.txt"), QString("👍🏽").repeated(1300).toUtf8() + QByteArray(1 << 20, 'x'));
        QCOMPARE(QRGeneratorOperation::prefillText(path("emoji.txt")), QString("👍🏽").repeated(1200));
        // The byte E9 followed by a space is not valid UTF-8, and the prefill is then empty rather
        // than text with replacement characters. The space also ends the hex escape in the
        // literal; a hex digit there would be read as part of it.
        writeFile(path("latin1.txt"), "caf\xE9 au lait");
        QCOMPARE(QRGeneratorOperation::prefillText(path("latin1.txt")), QString());
        writeFile(path("cut.txt"), "ok \xE2\x9C");  // a whole file ending inside a character
        QCOMPARE(QRGeneratorOperation::prefillText(path("cut.txt")), QString());
    }

    // Our codes, at every level, read back by an independent reader.
    void qrGeneratedCodesScan_data() {
        QTest::addColumn<QString>("level");
        for (const char* level : {"L", "M", "Q", "H"}) QTest::newRow(level) << level;
    }
    void qrGeneratedCodesScan() {
        QFETCH(QString, level);
        const QString text = "Zintu · " + level + " · ünïcödé 😀";
        const QString file = path("gen-" + level + ".txt");
        writeFile(file, text.toUtf8());
        QRGeneratorConfig config;
        // The added spaces and newline must not reach the code: the text read back and the
        // character count are both compared with the bare text.
        config.text = "  " + text + "\n";
        config.setCorrection(level);
        config.scale = 3;
        const OperationResult result =
            runOperation(OperationType::of<QRGeneratorOperation>(), {file}, &config);
        QCOMPARE(result.outputs.size(), 1);
        const QString png = result.outputs.first().path();
        QCOMPARE(QFileInfo(png).fileName(), "gen-" + level + " (qr).png");
        // QString counts the emoji as two units while the summary counts it as one character,
        // hence the minus one: 22 units are reported as 21 characters.
        QCOMPARE(*result.summary,
                 QString("Encoded %1 characters into gen-%2 (qr).png.").arg(text.size() - 1).arg(level));
        // With --raw, zbarimg prints the bare text and a newline, which chopped(1) takes off.
        QCOMPARE(QString::fromUtf8(mustRun("zbarimg", {"--raw", "-q", png})).chopped(1), text);
        const VImage image = VImage::new_from_file(QFile::encodeName(png).constData());
        // Modules are drawn as whole blocks of 3 pixels, so the width has to divide evenly.
        QCOMPARE(image.width() % 3, 0);
        QCOMPARE(image.getpoint(0, 0), (std::vector<double>{255, 255, 255, 255}));  // quiet zone
    }

    void qrGeneratorScaleAndFailures() {
        // "hello" takes a 21-module code: with the four-module quiet zone, 29 modules of 2 pixels.
        QRGeneratorConfig config;
        config.text = "hello";
        config.scale = 2;
        const OperationResult two =
            runOperation(OperationType::of<QRGeneratorOperation>(), {path("notes.txt")}, &config);
        const VImage image = VImage::new_from_file(QFile::encodeName(two.outputs.first().path()).constData());
        QCOMPARE(image.width(), 58);
        config.scale = 0;  // treated as 1
        const OperationResult one =
            runOperation(OperationType::of<QRGeneratorOperation>(), {path("notes.txt")}, &config);
        // The first run's "notes (qr).png" is still there, so the second output gets a number
        // instead of replacing it.
        QCOMPARE(QFileInfo(one.outputs.first().path()).fileName(), QString("notes (qr) (1).png"));
        QCOMPARE(VImage::new_from_file(QFile::encodeName(one.outputs.first().path()).constData()).width(),
                 29);

        config.scale = 10;
        // Whitespace alone counts as empty, since the text is trimmed before it is encoded.
        config.text = " \n\t ";
        QCOMPARE(failureOf(OperationType::of<QRGeneratorOperation>(), path("notes.txt"), &config),
                 QString("Zintu can't run this on these files. Nothing to encode — the text is empty."));
        // Lower-case letters need byte mode, where the largest code at level L holds 2953 bytes,
        // so 3000 can't fit.
        config.text = QString(3000, 'x');  // past version 40 at every level
        config.setCorrection("L");
        QCOMPARE(failureOf(OperationType::of<QRGeneratorOperation>(), path("notes.txt"), &config),
                 QString("Something went wrong during qr."));
        // The two files are those of the scale 2 and scale 0 runs; the two failures added none.
        QCOMPARE(QDir(m_dir.path()).entryList({"notes (qr)*"}).size(), 2);
    }

    // ---- OCR and Live Text

    void textRecognised() {
        const QString para = path("para.png");
        // A width without a height lets the caption wrap at 900 pixels and grow downwards. How
        // many lines that makes depends on the font, so the status check below accepts 3 to 9.
        mustRun("convert", {"-background", "white", "-fill", "black", "-font", "DejaVu-Sans", "-pointsize",
                            "24", "-size", "900x", "-gravity", "NorthWest", "caption:" + kParagraph,
                            "-bordercolor", "white", "-border", "30", para});
        QString status;
        const OperationResult ocr =
            runOperation(OperationType::of<ImageOCROperation>(), {para}, nullptr, {}, &status);
        const QString text = outputText(ocr);
        QVERIFY2(wordAccuracy(kParagraph, text) >= 0.95, qPrintable(text));
        QCOMPARE(QFileInfo(ocr.outputs.first().path()).fileName(), QString("para (text).txt"));
        QVERIFY2(QRegularExpression("^Read [3-9] lines from para.png$").match(status).hasMatch(),
                 qPrintable(status));

        // Stored on its side with the tag saying so: read upright.
        mustRun("convert", {para, "-rotate", "-90", path("tagged.jpg")});
        // The pixels were turned a quarter anticlockwise, and orientation 6 asks the viewer for a
        // quarter turn clockwise, which brings the text upright again.
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", path("tagged.jpg")});
        const QString tagged =
            outputText(runOperation(OperationType::of<ImageOCROperation>(), {path("tagged.jpg")}));
        QVERIFY2(wordAccuracy(kParagraph, tagged) >= 0.95, qPrintable(tagged));

        // On its side without a tag: Live Text finds the way the text runs.
        for (const char* turn : {"90", "-90"}) {
            // Gives turned90.png and turned-90.png, one for each way the text can lie on its side.
            const QString turned = path(QString("turned%1.png").arg(turn));
            mustRun("convert", {para, "-rotate", turn, turned});
            const OperationResult live =
                runOperation(OperationType::of<LiveTextOperation>(), {turned}, nullptr, {}, &status);
            const QString liveText = outputText(live);
            QVERIFY2(wordAccuracy(kParagraph, liveText) >= 0.95, qPrintable(liveText));
            // The written text has no blank lines or spaces at its ends.
            QCOMPARE(liveText, liveText.trimmed());
            QCOMPARE(status, "Extracted text from " + QFileInfo(turned).fileName());
            QVERIFY(QFileInfo(live.outputs.first().path()).fileName().endsWith(" (live text).txt"));
        }
    }

    void noTextFound() {
        save(VImage::black(300, 200) + 255, path("empty.png"));
        QCOMPARE(failureOf(OperationType::of<ImageOCROperation>(), path("empty.png")),
                 QString("No text found in empty.png."));
        QCOMPARE(failureOf(OperationType::of<LiveTextOperation>(), path("empty.png")),
                 QString("No text found in empty.png."));
        // Nothing written for OCR; Live Text's reserved name stays free of a file.
        QCOMPARE(QDir(m_dir.path()).entryList({"empty (*"}).size(), 0);
    }

    // ---- Palette

    void paletteCases() {
        using P = PaletteExtractionOperation;
        // One flat colour: one swatch.
        save((VImage::black(100, 40, VImage::option()->set("bands", 3)) + std::vector<double>{51, 102, 204})
                 .cast(VIPS_FORMAT_UCHAR),
             path("flat.png"));
        QString status;
        const OperationResult flat =
            runOperation(OperationType::of<P>(), {path("flat.png")}, nullptr, {}, &status);
        // The bands 51, 102 and 204 are 33, 66 and CC in hex. One colour in the picture gives one
        // swatch, whatever number of clusters is looked for.
        QCOMPARE(status, QString("Palette: #3366CC"));
        const QString swatch = flat.outputs.first().path();
        QCOMPARE(QFileInfo(swatch).fileName(), QString("flat (palette).png"));
        const VImage one = VImage::new_from_file(QFile::encodeName(swatch).constData());
        QCOMPARE(QSize(one.width(), one.height()), QSize(180, 236));
        QCOMPARE(one.getpoint(90, 60)[0], 51.0);   // the colour block at the top
        QCOMPARE(one.getpoint(2, 230)[0], 255.0);  // white below

        // 16 black and 48 white columns: white first, with the counts as found.
        const VImage columns = (VImage::xyz(64, 64).extract_band(0) >= 16) * 255;
        // A vips comparison yields 255 for true, so the product goes past 255 and the cast to 8
        // bits clips it back to white. Joining the band to itself twice makes the grey picture
        // RGB.
        save(columns.bandjoin(columns).bandjoin(columns).cast(VIPS_FORMAT_UCHAR), path("columns.png"));
        runOperation(OperationType::of<P>(), {path("columns.png")}, nullptr, {}, &status);
        QCOMPARE(status, QString("Palette: #FFFFFF #000000"));
        // Five clusters are asked for but two colours exist, so two come back, the larger first:
        // 48 × 64 = 3072 white and 16 × 64 = 1024 black, which together are the 4096 pixels of the
        // picture.
        const QList<P::Cluster> clusters = P::kMeans(
            P::samplePixels(columns.bandjoin(columns).bandjoin(columns).cast(VIPS_FORMAT_UCHAR)), 5);
        QCOMPARE(clusters.size(), 2);
        QCOMPARE(clusters[0].count, 3072);
        QCOMPARE(clusters[1].count, 1024);

        // Mean 0.5 rounds to 128.
        QList<P::Pixel> halves;
        // The values 0.4 and 0.6 average to 0.5, and 0.5 × 255 = 127.5 rounds up. Averaging in Lab
        // and converting back would give about 127, so the result also ties the mean to the sRGB
        // values.
        for (double v : {0.4, 0.6}) {
            const auto lab = P::srgbToLab(v, v, v);
            halves << P::Pixel{v, v, v, lab[0], lab[1], lab[2]};
        }
        const QList<P::Cluster> mean = P::kMeans(halves, 1);
        QCOMPARE(mean.first().rgb, (std::array<int, 3>{128, 128, 128}));

        // Too few opaque pixels: fully transparent, or four opaque ones in the thumbnail.
        const VImage clear = VImage::black(64, 64, VImage::option()->set("bands", 4)).cast(VIPS_FORMAT_UCHAR);
        // The interpretation marks the four bands as RGB with alpha, so the fourth is read as
        // transparency.
        save(clear.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
             path("clear.png"));
        QCOMPARE(failureOf(OperationType::of<P>(), path("clear.png")),
                 QString("Not enough opaque pixels in clear.png."));
        // draw_rect paints in place, so it works on a copy in memory; clear itself is needed again
        // for the next case. The 2 × 2 square gives the four opaque pixels.
        VImage four = clear.copy_memory();
        four.draw_rect(std::vector<double>{255, 0, 0, 255}, 0, 0, 2, 2, VImage::option()->set("fill", true));
        QCOMPARE(P::samplePixels(four).size(), 4);
        // Alpha 250 counts, 249 does not.
        VImage edge = clear.copy_memory();
        edge.draw_rect(std::vector<double>{255, 0, 0, 250}, 0, 0, 5, 1, VImage::option()->set("fill", true));
        edge.draw_rect(std::vector<double>{255, 0, 0, 249}, 0, 1, 5, 1, VImage::option()->set("fill", true));
        // Two rows of five pixels were painted, and the row at alpha 249 is left out.
        QCOMPARE(P::samplePixels(edge).size(), 5);
    }
};

// QTEST_MAIN sets up an application object before the tests, which QFont needs. The moc file is
// included because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestImageText)
#include "tst_image_text.moc"
