/*
 * Checks the vector operations from the outside: rendering SVG to PNG, JPG and PDF, minifying SVG,
 * converting EPS, and the size parsing behind them. Most tests write a drawing into a fresh
 * temporary directory, run an operation in-process through runOperation or as the built program,
 * then judge the result with command-line tools such as rsvg-convert, ImageMagick, pdfinfo and
 * xmllint, which have to be installed. Refusals are compared word for word, so a change to a
 * user-facing message needs a change here. The directory is also evidence: several tests list it
 * afterwards to show that a failed run left nothing beside its input. The tests share no mutable
 * state, only the constant drawings and helpers at the top.
 */
#include "framework/OutputWriter.h"
#include "operations/vector/VectorOperations.h"

#include "OperationRuns.h"
#include "TestTools.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

using namespace zintu;
using namespace zintu::testing;
using namespace std::chrono_literals;

namespace {

// The number of pixels that differ by more than 1% between two images (ImageMagick's compare).
int differingPixels(const QString& a, const QString& b) {
    // compare prints its metric on standard error and exits with 1 when the images merely differ,
    // so the count is read from run.err and the exit code is not consulted. "null:" throws away
    // the difference image it would otherwise write.
    const ToolRun run = runTool("compare", {"-metric", "AE", "-fuzz", "1%", a, b, "null:"});
    bool ok = false;
    const int count = QString::fromUtf8(run.err).trimmed().toInt(&ok);
    // Text that is not a plain integer, such as an error from compare or a count in exponent form,
    // becomes -1. Callers compare with 0, so a comparison that could not be made never passes for
    // identical images.
    return ok ? count : -1;
}

// Takes "100 x 50" out of a line such as "Page size: 100 x 50 pts". Without a match captured(1) is
// an empty string, which fails the caller's comparison.
QString pageSize(const QString& pdf) {
    const QString info = QString::fromUtf8(mustRun("pdfinfo", {pdf}));
    const auto match = QRegularExpression("Page size:\\s+([0-9.]+ x [0-9.]+) pts").match(info);
    return match.captured(1);
}

// The message a run fails with, or "" when it succeeds.
template <class T>
QString failureMessage(const QStringList& paths, OperationConfig* config = nullptr) {
    // A run can fail by collecting a failure per file or by throwing an OperationError; both end
    // up as the same kind of string. With several failures the first one is returned, which is
    // enough for the one-file runs made here. Other exceptions pass through to the test.
    try {
        const OperationResult result = runOperation<T>(paths, config);
        return result.failures.isEmpty() ? QString() : result.failures.front().message;
    } catch (const OperationError& error) {
        return error.userMessage();
    }
}

// The 100 × 50 size is relied on by the tests: a PDF page must measure "100 x 50", and at scale 2
// the image is 200 pixels wide, which makes x = 199 its last column. The top right corner has to
// stay bare, because the JPEG test reads the background there; the circle reaches only x = 95 and
// y = 10. Its half-transparent fill makes blending part of the comparison.
const QByteArray kDrawing =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
    "<rect x=\"5\" y=\"5\" width=\"60\" height=\"30\" fill=\"#3366cc\" stroke=\"#000\" stroke-width=\"2\"/>"
    "<circle cx=\"80\" cy=\"25\" r=\"15\" fill=\"rgba(200,30,30,0.5)\"/></svg>";

// A listening socket on the loopback: whether anybody knocked, without accepting.
class Listener {
public:
    // The port is left at 0 by the zeroed address, so the system picks a free one and getsockname
    // reads it back. That lets the test run beside other programs without agreeing on a number.
    Listener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 8);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~Listener() { ::close(m_fd); }
    int port() const { return m_port; }
    // The kernel completes a connection into the backlog without accept being called, and that
    // makes the socket readable. Waiting up to 200 ms also catches a connection that arrives
    // slightly after the run has ended. Nothing is taken off the queue, so asking again gives the
    // same answer.
    bool knocked() const {
        pollfd fd{m_fd, POLLIN, 0};
        return ::poll(&fd, 1, 200) > 0;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

// Runs the program on a drawing it refuses, beside a 10 × 10 one: "" when the refused run's peak
// stayed near the small drawing's (nothing was held for its pixels), else what it took.
QString refusedWithoutPixels(const QString& hostile, MeasuredRun* refused = nullptr) {
    QTemporaryDir dir;
    const QString small = dir.filePath("small.svg");
    writeFile(small, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>");
    // The small drawing goes through the same program and operation, so its peak stands for
    // start-up and libraries. What the second run takes beyond it is due to the hostile drawing.
    const MeasuredRun baseline = runMeasured(zintuBinary(), {"run", "vector.svg-render", small}, kEventually);
    const MeasuredRun run = runMeasured(zintuBinary(), {"run", "vector.svg-render", hostile}, kEventually);
    // Copied out before any verdict, so the caller can look at the exit code and the error text
    // whatever this function returns.
    if (refused) *refused = run;
    // A baseline that failed gives nothing to measure against, so its own error output is returned
    // in place of a comparison.
    if (baseline.exitCode != 0 || baseline.peakKiB <= 0) return QString::fromUtf8(baseline.err);
    // The allowance is asked for 64 * 1024 = 65536 KiB, or 64 MiB. A 3000 × 3000 drawing at scale
    // 2 would need 6000 × 6000 pixels of four bytes, about 137 MiB, so holding its canvas shows up
    // clearly, while ordinary variation between two runs does not.
    if (run.peakKiB > 0 && run.peakKiB - baseline.peakKiB < memoryGrowthAllowance(64 * 1024)) return {};
    return QStringLiteral("%1 KiB against %2").arg(run.peakKiB).arg(baseline.peakKiB);
}

// "ha" 10^10 times, through ten levels of entities.
QByteArray laughs() {
    // The file itself stays under a kilobyte, while the full expansion would be 2 × 10^10 bytes,
    // about 20 GB. Code that expands first and measures afterwards can't get through it.
    QByteArray svg = "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY a \"ha\">\n";
    // The letters 'b' to 'k' are the ten levels: each entity holds ten references to the letter
    // before it, so b is ten times a, c a hundred times, and k, the one used in the text, 10^10
    // times.
    for (char c = 'b'; c <= 'k'; ++c)
        svg += QByteArray("<!ENTITY ") + c + " \"" +
               QByteArray(QByteArray("&") + char(c - 1) + ";").repeated(10) + "\">\n";
    return svg +
           "]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><text>&k;</text></svg>";
}

// The opening tag for drawings that need xlink:href. filterBomb replaces the text of its width and
// height attributes literally, so their spelling and order must stay as they are.
const QByteArray kUseHeader =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
    "width=\"10\" height=\"10\">";

// The box is put in as written, lower left corner then upper right, so "10 20 110 70" declares a
// figure 100 wide and 50 high. showpage comes after the body: a body that stops with an error or
// never ends does not reach it, and no page is emitted.
QByteArray epsFile(const QByteArray& box, const QByteArray& body) {
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: " + box + "\n%%EndComments\n" + body +
           "\nshowpage\n%%EOF\n";
}

}  // namespace

// Qt Test runs the private slots as tests. A slot ending in _data is not a test but fills a table,
// and its namesake runs once for each row. There are no members, so a test can be run alone or in
// another order.
class VectorTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The rule the rows pin down: width and height count when both are given as a plain number, px
    // or pt; otherwise the last two numbers of the viewBox are the size; without either it is 512
    // × 512.
    void size_data() {
        QTest::addColumn<QByteArray>("tag");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("width and height") << QByteArray("width=\"100\" height=\"50\"") << 100.0 << 50.0;
        QTest::newRow("px") << QByteArray("width=\"120px\" height=\"60px\"") << 120.0 << 60.0;
        QTest::newRow("pt counts as px") << QByteArray("width=\"120pt\" height=\"60pt\"") << 120.0 << 60.0;
        // An attribute whose name merely ends in "width" must not be taken for the width: the
        // answer is 100, not 2.
        QTest::newRow("stroke-width first")
            << QByteArray("stroke-width=\"2\" width=\"100\" height=\"40\"") << 100.0 << 40.0;
        // One unusable attribute discards both, so the valid height of 50 is not mixed with the
        // viewBox. The viewBox's origin, 10 10, is not subtracted: the size is 300 × 150.
        QTest::newRow("percent falls to viewBox")
            << QByteArray("width=\"50%\" height=\"50\" viewBox=\"10 10 300 150\"") << 300.0 << 150.0;
        // This row also has commas between the viewBox numbers, which XML drawings may use in
        // place of blanks.
        QTest::newRow("mm falls to viewBox")
            << QByteArray("width=\"30mm\" height=\"20mm\" viewBox=\"0,0,300,150\"") << 300.0 << 150.0;
        // A lone width is not paired with the viewBox's height: the result is 30 × 20, not 100 ×
        // 20.
        QTest::newRow("height missing") << QByteArray("width=\"100\" viewBox=\"0 0 30 20\"") << 30.0 << 20.0;
        QTest::newRow("nothing") << QByteArray() << 512.0 << 512.0;
    }
    void size() {
        QFETCH(QByteArray, tag);
        QFETCH(double, width);
        QFETCH(double, height);
        QTemporaryDir dir;
        const QString path = dir.filePath("a.svg");
        writeFile(path, "<svg xmlns=\"http://www.w3.org/2000/svg\" " + tag +
                            "><rect width=\"1\" height=\"1\"/></svg>");
        const VectorSize size = svgSize(path);
        QCOMPARE(size.width, width);
        QCOMPARE(size.height, height);
    }

    // PNG at every scale equals rsvg-convert's zoom; JPEG is on white; PDF is a page of the size.
    void renders() {
        QTemporaryDir dir;
        const QString input = dir.filePath("logo.svg");
        writeFile(input, kDrawing);
        for (int scale : {1, 3}) {
            SVGRasterizeConfig config;
            config.setScale(scale);
            const OperationResult result = runOperation<SVGRasterizeOperation>({input}, &config);
            QCOMPARE(result.failures.size(), 0);
            const QString reference = dir.filePath(QString("ref%1.png").arg(scale));
            // The reference comes from the same input at the same zoom, so the sizes must agree as
            // well as the pixels: 100 × 50 at scale 1 and 300 × 150 at scale 3.
            mustRun("rsvg-convert", {"-z", QString::number(scale), "-o", reference, input});
            QCOMPARE(differingPixels(result.outputs.front().path(), reference), 0);
        }
        // The scale is left at its default of 2, which is where the 200-pixel width in the corner
        // check below comes from.
        SVGRasterizeConfig jpeg;
        jpeg.setFormatName("JPG");
        OperationContext context;
        const OperationResult jpg = runOperation<SVGRasterizeOperation>({input}, &jpeg, context);
        QCOMPARE(QFileInfo(jpg.outputs.front().path()).fileName(), "logo (rendered).jpg");
        QCOMPARE(context.status(), QString::fromUtf8("Rendered logo.svg → JPG"));
        // JPEG has no transparency, so bare areas need a colour. Pixel (199,0) is the top right
        // corner of the 200 × 100 image, where nothing is drawn. ImageMagick may print white as a
        // name or as numbers, hence the two accepted forms.
        const QString corner = QString::fromUtf8(
            mustRun("convert", {jpg.outputs.front().path(), "-format", "%[pixel:p{199,0}]", "info:"}));
        QVERIFY2(corner.contains("255,255,255") || corner.contains("white"), qPrintable(corner));

        SVGRasterizeConfig pdf;
        pdf.setFormatName("PDF");
        const OperationResult page = runOperation<SVGRasterizeOperation>({input}, &pdf);
        // One unit of the drawing is one point of the page; the default scale of 2 does not
        // enlarge it to 200 × 100.
        QCOMPARE(pageSize(page.outputs.front().path()), "100 x 50");
        mustRun("qpdf", {"--check", page.outputs.front().path()});
    }

    // No script runs and nothing is fetched; a huge size fails before any memory is taken.
    void hostileDrawings() {
        QTemporaryDir dir;
        Listener listener;
        // The address leads to the listener above, so a fetch by the script, by href or by
        // xlink:href would each show up as a connection.
        const QByteArray url = "http://127.0.0.1:" + QByteArray::number(listener.port()) + "/x.png";
        const QString remote = dir.filePath("remote.svg");
        writeFile(remote,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                  "width=\"20\" height=\"20\"><script>fetch('" +
                      url +
                      "')</script>"
                      "<image href=\"" +
                      url +
                      "\" width=\"20\" height=\"20\"/>"
                      "<image xlink:href=\"" +
                      url + "\" width=\"20\" height=\"20\"/></svg>");
        // The results are not looked at, since whether such a drawing renders is beside the point
        // here. Both formats run before the listener is asked, and a connection from either would
        // still be waiting in its queue.
        for (const QString& format : QStringList{"PNG", "PDF"}) {
            SVGRasterizeConfig config;
            config.setFormatName(format);
            runOperation<SVGRasterizeOperation>({remote}, &config);
        }
        QVERIFY(!listener.knocked());

        // The area would be 10^18 pixels, far beyond any memory, so this can only be refused from
        // the declared size.
        const QString huge = dir.filePath("huge.svg");
        writeFile(huge, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1e9\" height=\"1e9\"/>");
        QCOMPARE(failureMessage<SVGRasterizeOperation>({huge}),
                 "Zintu can't run this on these files. huge.svg is too large to process.");
        QCOMPARE(QDir(dir.path()).entryList({"huge*"}, QDir::Files | QDir::Hidden),
                 QStringList({"huge.svg"}));
        // The program refuses the size before it holds pixels for it.
        const QString excess = refusedWithoutPixels(huge);
        QVERIFY2(excess.isEmpty(), qPrintable(excess));

        // Minifying may refuse the entities or keep them as references. What it must not do is
        // write them out: any result has to be smaller than the input.
        const std::optional<QByteArray> minified = minifySVG(laughs());
        QVERIFY(!minified || minified->size() < laughs().size());
    }

    // Each drawing that can't be drawn says why, in words, never by the stage that failed.
    void unreadableDrawings_data() {
        QTest::addColumn<QByteArray>("svg");
        // An empty message means the drawing must succeed, since failureMessage returns an empty
        // string for a run without failures.
        QTest::addColumn<QString>("message");
        const QString tooLarge = "Zintu can't run this on these files. d.svg is too large to process.";
        const QString invalid = "Zintu can't run this on these files. d.svg is not a valid SVG file.";
        QTest::newRow("entity bomb") << laughs() << tooLarge;
        // 10^11 rectangles through ten levels of ten <use> each.
        QByteArray uses = kUseHeader + "<defs><rect id=\"a0\" width=\"1\" height=\"1\"/>";
        // The groups a1 to a11 each use the one before them ten times. a1 is 10 rectangles, a2 is
        // 100, and a11, the one drawn at the end, is 10^11. The definitions draw nothing
        // themselves, so the cost lies entirely in that last reference.
        for (int level = 1; level <= 11; ++level)
            uses += "<g id=\"a" + QByteArray::number(level) + "\">" +
                    QByteArray("<use xlink:href=\"#a" + QByteArray::number(level - 1) + "\"/>").repeated(10) +
                    "</g>";
        QTest::newRow("use bomb") << uses + "</defs><use xlink:href=\"#a11\"/></svg>" << tooLarge;
        QTest::newRow("not well-formed")
            << QByteArray("<svg xmlns=\"http://www.w3.org/2000/svg\"><g></svg>") << invalid;
        // Well-formed XML with another root gets the same message as broken XML: to the reader
        // both are simply not SVG.
        QTest::newRow("no svg root") << QByteArray("<html><body>x</body></html>") << invalid;
        QTest::newRow("empty") << QByteArray() << invalid;
        // What refers to itself is left out, and the rest is drawn.
        QTest::newRow("recursive use")
            << kUseHeader +
                   "<g id=\"g\"><rect width=\"5\" height=\"5\"/><use xlink:href=\"#g\" x=\"1\"/></g>"
                   "<use id=\"u\" xlink:href=\"#u\"/></svg>"
            << QString();
    }
    void unreadableDrawings() {
        QFETCH(QByteArray, svg);
        QFETCH(QString, message);
        QTemporaryDir dir;
        writeFile(dir.filePath("d.svg"), svg);
        // PNG and PDF must give the same words for the same drawing, whichever stage gives up. The
        // file has to be called d.svg because the expected messages contain that name.
        for (const char* format : {"PNG", "PDF"}) {
            SVGRasterizeConfig config;
            config.setFormatName(format);
            QCOMPARE(failureMessage<SVGRasterizeOperation>({dir.filePath("d.svg")}, &config), message);
        }
    }

    // Filters cost canvas-sized passes: a few kilobytes of blurs are refused before anything is
    // drawn, and the person reads why.
    void filterBomb() {
        QTemporaryDir dir;
        QByteArray svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3000\" height=\"3000\">"
            "<filter id=\"f\"><feGaussianBlur stdDeviation=\"5000\"/></filter>";
        // At the default scale of 2 the canvas is 6000 × 6000, or 36 million pixels. Fifty blurred
        // rectangles covering it make 1.8 billion pixels for a single pass each, from about three
        // kilobytes of text.
        svg +=
            QByteArray("<rect width=\"3000\" height=\"3000\" filter=\"url(#f)\"/>").repeated(50) + "</svg>";
        const QString bomb = dir.filePath("blur.svg");
        writeFile(bomb, svg);
        MeasuredRun refused;
        const QString excess = refusedWithoutPixels(bomb, &refused);
        QVERIFY2(excess.isEmpty(), qPrintable(excess));
        // Exit code 1 tells an orderly refusal from a crash, which could also have kept the memory
        // peak low.
        QCOMPARE(refused.exitCode, 1);
        // This is the program's standard error, so the message ends in a newline; the messages
        // compared in-process have none.
        QCOMPARE(QString::fromUtf8(refused.err),
                 "Zintu can't run this on these files. blur.svg has filter effects too large to draw.\n");

        // Hidden in an entity, drawn through <use>, or as a PDF page: counted all the same.
        QByteArray hidden =
            "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n<!ENTITY r \"" +
            QByteArray("<rect width='3000' height='3000' filter='url(#f)'/>").repeated(5) + "\">\n]>\n" +
            QByteArray(kUseHeader).replace("width=\"10\" height=\"10\"", "width=\"5000\" height=\"5000\"") +
            "<filter id=\"f\"><feGaussianBlur stdDeviation=\"9\"/></filter>"
            "<g id=\"g\">&r;</g>" +
            QByteArray("<use xlink:href=\"#g\"/>").repeated(10) + "</svg>";
        // The entity holds 5 filtered rectangles. They are drawn once by the group itself, which
        // is not inside defs, and ten times through <use>: 11 × 5 = 55. Only five filtered
        // elements appear in the text, so counting attributes in the source would miss most of the
        // work.
        writeFile(dir.filePath("hidden.svg"), hidden);
        SVGRasterizeConfig pdf;
        pdf.setFormatName("PDF");
        // A null config runs the operation with its defaults, which gives a PNG; the second pass
        // makes the PDF.
        for (SVGRasterizeConfig* config : {static_cast<SVGRasterizeConfig*>(nullptr), &pdf})
            QCOMPARE(failureMessage<SVGRasterizeOperation>({dir.filePath("hidden.svg")}, config),
                     "Zintu can't run this on these files. hidden.svg has filter effects too large to draw.");

        // An ordinary shadow is drawn, as librsvg draws it.
        const QString shadow = dir.filePath("shadow.svg");
        writeFile(shadow,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"50\">"
                  "<filter id=\"s\"><feGaussianBlur stdDeviation=\"3\"/><feOffset dx=\"2\" dy=\"2\"/>"
                  "</filter><rect x=\"20\" y=\"10\" width=\"50\" height=\"25\" filter=\"url(#s)\"/>"
                  "<rect x=\"18\" y=\"8\" width=\"50\" height=\"25\" fill=\"#3366cc\"/></svg>");
        const OperationResult drawn = runOperation<SVGRasterizeOperation>({shadow});
        QCOMPARE(drawn.failures.size(), 0);
        // The zoom of 2 matches the default scale, as the run above was given no config. This
        // keeps the limit on filters from refusing or altering modest ones.
        mustRun("rsvg-convert", {"-z", "2", "-o", dir.filePath("ref.png"), shadow});
        QCOMPARE(differingPixels(drawn.outputs.front().path(), dir.filePath("ref.png")), 0);
    }

    // A drawing past its time is stopped with a message (a limit already passed stops it at its
    // first operation, on any machine), and a cancelled run stops it; neither leaves a file.
    void drawingStops() {
        QTemporaryDir dir;
        const QString input = dir.filePath("logo.svg");
        writeFile(input, kDrawing);
        // Both stopped renders are given this writer and neither commits it, so nothing may appear
        // under its final name.
        OutputWriter writer(dir.path(), "logo", "rendered", "png");
        try {
            renderSVG(input, SVGRasterizeConfig::Format::png, 2, writer, OperationContext(), 0ms);
            QFAIL("drawn past its time");
        } catch (const OperationError& error) {
            // QFAIL above is reached if the render returns normally, so a time limit that is
            // ignored fails the test instead of passing silently.
            QCOMPARE(error.userMessage(), "logo.svg took too long to draw.");
        }
        // Cancelled before the render starts, so the outcome does not depend on how fast the
        // machine draws. It must surface as CancellationError, a different type from the time
        // limit's error, because a cancelled run is not a failure to report.
        OperationContext cancelled;
        cancelled.progress().cancel();
        QVERIFY_THROWS_EXCEPTION(CancellationError,
                                 renderSVG(input, SVGRasterizeConfig::Format::png, 2, writer, cancelled));
        { OutputWriter gone = std::move(writer); }
        // The block above moves the writer into a local that ends at its brace, so the listing is
        // made after the writer's destructor has run. Hidden files are included so that a
        // temporary whose name starts with a dot would be seen too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"logo.svg"}));
    }

    // cairo writes the PDF into the temporary by its name and keeps no more of a full disk than
    // "error while writing to output stream": the failure still names its cause, and leaves
    // nothing. A file-size limit one byte under the PDF stands in for the disk.
    void svgToPdfOnAFullDiskSaysWhy() {
        QTemporaryDir roomy, dir;
        const QString input = dir.filePath("logo.svg");
        writeFile(input, kDrawing);
        qint64 size = 0;
        {
            OutputWriter writer(roomy.path(), "logo", "rendered", "pdf");
            renderSVG(input, SVGRasterizeConfig::Format::pdf, 1, writer, OperationContext());
            // The first run, with nothing in its way, measures how large this PDF is. The limit is
            // derived from it, so the test needs no fixed number that would change with the PDF
            // library.
            size = QFileInfo(writer.commit()).size();
        }
        // This also guards the subtraction below: rlim_t is unsigned, so a size of 0 would turn
        // size - 1 into a huge limit that stops nothing.
        QVERIFY(size > 0);
        QString message;
        {
            OutputWriter writer(dir.path(), "logo", "rendered", "pdf");
            // Declared after the writer, so it is destroyed before it, and the writer's own
            // clean-up runs last. The comparisons wait until the block has ended and both are
            // gone.
            const FileSizeLimit limit(rlim_t(size - 1));
            try {
                renderSVG(input, SVGRasterizeConfig::Format::pdf, 1, writer, OperationContext());
                message = QStringLiteral("written");
            } catch (const OperationError& error) {
                message = error.userMessage();
            }
        }
        QCOMPARE(message,
                 QString::fromUtf8("Couldn't write logo (rendered).pdf \u2014 the file is too large."));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"logo.svg"}));
    }

    void minify() {
        QTemporaryDir dir;
        // Each part of the input probes one rule. XML names are case-sensitive, so METADATA is not
        // the element metadata. The prefix ed is bound to Inkscape's namespace, so editor
        // attributes have to be found by namespace, not by prefix. The blank between the two
        // tspans is visible text, and the double blank in the script lies within CDATA.
        const QByteArray svg =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!-- made by hand -->\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" "
            "xmlns:inkscape=\"http://www.inkscape.org/namespaces/inkscape\"\n"
            "     xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\"\n"
            "     xmlns:ed=\"http://www.inkscape.org/namespaces/inkscape\" width=\"120\" height=\"60\">\n"
            "  <METADATA>kept: not the SVG element</METADATA>\n"
            "  <metadata><rdf>x</rdf></metadata>\n"
            "  <sodipodi:namedview id=\"v\" inkscape:zoom=\"2\"/>\n"
            "  <style>\n    /* keep */ rect { fill: #393; }\n  </style>\n"
            "  <g inkscape:label=\"Layer 1\" ed:groupmode='layer'>\n"
            "    <!-- a comment -->\n"
            "    <rect x=\"5\" y=\"5\" width=\"50\" height=\"40\"/>\n"
            "    <text x=\"60\" y=\"30\" font-family=\"DejaVu Sans\" font-size=\"12\"><tspan>a</tspan> "
            "<tspan>b</tspan></text>\n"
            "  </g>\n"
            "  <script><![CDATA[if (1 <  2) {}]]></script>\n"
            "</svg>\n";
        // The extension is in capitals on purpose: the input is still accepted, and the output
        // gets a lower-case one.
        const QString input = dir.filePath("Logo.SVG");
        writeFile(input, svg);
        OperationContext context;
        const OperationResult result = runOperation<SVGMinifyOperation>({input}, nullptr, context);
        QCOMPARE(result.failures.size(), 0);
        const QString output = result.outputs.front().path();
        QCOMPARE(QFileInfo(output).fileName(), "Logo (minified).svg");
        const QByteArray minified = readBytes(output);
        mustRun("xmllint", {"--noout", output});
        // The last two strings catch indentation that was shortened to one blank instead of
        // removed.
        for (const char* gone : {"<!--", "<metadata", "namedview", "inkscape:label", "ed:groupmode",
                                 "inkscape:zoom", "\n  <g", "\n    <rect", "> <g", "> <rect"})
            QVERIFY2(!minified.contains(gone), gone);
        // The namespace declaration stays even though the attributes that used it are gone.
        for (const char* kept :
             {"xmlns:inkscape=", "<METADATA>kept: not the SVG element</METADATA>",
              "<tspan>a</tspan> <tspan>b</tspan>", "/* keep */ rect",
              "<script><![CDATA[if (1 <  2) {}]]></script>", "<svg xmlns=\"http://www.w3.org/2000/svg\""})
            QVERIFY2(minified.contains(kept), kept);
        QVERIFY(minified.size() < svg.size());
        QVERIFY(context.status().contains(QString::fromUtf8(" → ")));
        // The minus is the typographic character, not a hyphen; the empty file below shows the
        // whole form of the status.
        QVERIFY(context.status().contains(QString::fromUtf8(" (−")));

        // The drawing is the same, pixel for pixel.
        mustRun("rsvg-convert", {"-o", dir.filePath("before.png"), input});
        // rsvg-convert draws both files, so this comparison depends on the minifier alone and not
        // on the program's own rendering.
        mustRun("rsvg-convert", {"-o", dir.filePath("after.png"), output});
        QCOMPARE(differingPixels(dir.filePath("before.png"), dir.filePath("after.png")), 0);

        // An empty file is minified to an empty file and counts as success, whereas rendering one
        // is refused as invalid.
        const QString empty = dir.filePath("empty.svg");
        writeFile(empty, "");
        OperationContext emptyContext;
        const OperationResult nothing = runOperation<SVGMinifyOperation>({empty}, nullptr, emptyContext);
        QCOMPARE(readBytes(nothing.outputs.front().path()), QByteArray());
        QCOMPARE(emptyContext.status(), QString::fromUtf8("Zero KB → Zero KB (−Zero KB)"));
        const QString broken = dir.filePath("broken.svg");
        writeFile(broken, "<svg><g></svg>");
        // The wording differs from rendering's "not a valid SVG file", because minifying asks for
        // well-formed XML here.
        QCOMPARE(failureMessage<SVGMinifyOperation>({broken}),
                 "Zintu can't run this on these files. broken.svg is not well-formed SVG.");
        // Well-formed, but its entities would grow past what libxml2 expands: refused as rendering
        // refuses it, not sent looking for a mistake.
        const QString bomb = dir.filePath("bomb.svg");
        writeFile(bomb, laughs());
        QCOMPARE(failureMessage<SVGMinifyOperation>({bomb}),
                 "Zintu can't run this on these files. bomb.svg is too large to process.");
        QCOMPARE(QDir(dir.path()).entryList({"bomb*"}, QDir::Files | QDir::Hidden),
                 QStringList({"bomb.svg"}));
    }

    // The drawing is written back as it was written, less what goes: adjacent CDATA sections as
    // one, a comment between two keeping them two, references in text and attributes, a document
    // type's subset with its comment, xml:space and text-bearing elements keeping their blanks,
    // instructions in and around the document, and the editors' attributes on the document's own
    // element as on any other.
    void minifyKeepsWhatWasWritten_data() {
        QTest::addColumn<QByteArray>("svg");
        QTest::addColumn<QByteArray>("minified");
        // The adjacent sections "a < b" and " && c" come out as one. In the style the comment
        // disappears but the boundary it made stays, so x and y remain in two sections.
        QTest::newRow("CDATA")
            << QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\"><script><![CDATA[a < b]]><![CDATA[ && "
                   "c]]></script>"
                   "<style><![CDATA[x]]><!-- parts --><![CDATA[y]]></style></svg>")
            << QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\"><script><![CDATA[a < b && c]]>"
                   "</script><style><![CDATA[x]]><![CDATA[y]]></style></svg>");
        // Entities the document declares stay references, both in the attribute and in the text,
        // so their declarations must survive too. The character reference &#233; becomes the
        // letter itself, the UTF-8 bytes C3 A9, while &amp; stays escaped because a bare ampersand
        // would not be well-formed. The XML declaration is dropped.
        QTest::newRow("references")
            << QByteArray(
                   "<?xml version=\"1.0\"?>\n<!DOCTYPE svg [\n  <!-- kept with the subset -->\n  <!ENTITY w "
                   "\"40\">\n"
                   "  <!ENTITY label \"<tspan>hi</tspan>\">\n]>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                   "width=\"&w;\" "
                   "height=\"4\"><text>&label; &amp; &#233;</text>\n  <g>&label;</g>\n</svg>\n")
            << QByteArray(
                   "<!DOCTYPE svg [\n<!-- kept with the subset --><!ENTITY w \"40\">\n"
                   "<!ENTITY label \"<tspan>hi</tspan>\">\n]>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"&w;\" height=\"4\">"
                   "<text>&label; &amp; \xC3\xA9</text><g>&label;</g></svg>");
        // Blanks under xml:space="preserve" stay, even inside the nested group that says
        // "default". A group left with nothing but blanks and a comment shrinks to <g/>. Once a
        // group holds real text, as in " x <rect/> ", its blanks are kept, since they may show.
        QTest::newRow("white space")
            << QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\">\n  <g xml:space=\"preserve\">\n    <rect/>\n"
                   "    <g xml:space=\"default\">\n      <rect/>\n    </g>\n  </g>\n  <g>\n    <!-- c -->\n  "
                   "</g>\n"
                   "  <desc>\n    kept\n  </desc>\n  <g> x <rect/> </g>\n</svg>")
            << QByteArray(
                   "<svg xmlns=\"http://www.w3.org/2000/svg\"><g xml:space=\"preserve\">\n"
                   "    <rect/>\n    <g xml:space=\"default\">\n      <rect/>\n    </g>\n"
                   "  </g><g/><desc>\n    kept\n  </desc><g> x <rect/> </g></svg>");
        // The byte order mark goes and the instructions stay, before, inside and after the root.
        // namedview goes with everything in it, including the plain text element. In the
        // attribute, &#10; and &#9; must remain references: written as a raw newline and tab, a
        // parser would turn them into blanks on the next read.
        QTest::newRow("instructions and editors")
            << QByteArray(
                   "\xEF\xBB\xBF<?xml-stylesheet href=\"a.css\"?>\n<!-- before -->\n<svg "
                   "xmlns=\"http://www.w3.org/2000/svg\" "
                   "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd\" "
                   "sodipodi:docname=\"a.svg\"><?pi data?>\n  "
                   "<sodipodi:namedview><text>gone</text></sodipodi:namedview>\n"
                   "  <metadata/>\n  <g attr=\"a&#10;b&#9;&quot;&lt;\" "
                   "sodipodi:type=\"x\"/>\n</svg>\n<?after end?>")
            << QByteArray(
                   "<?xml-stylesheet href=\"a.css\"?>\n<svg "
                   "xmlns=\"http://www.w3.org/2000/svg\" "
                   "xmlns:sodipodi=\"http://sodipodi.sourceforge.net/DTD/"
                   "sodipodi-0.dtd\"><?pi data?><g "
                   "attr=\"a&#10;b&#9;&quot;&lt;\"/></svg>\n<?after end?>");
    }
    void minifyKeepsWhatWasWritten() {
        QFETCH(QByteArray, svg);
        QFETCH(QByteArray, minified);
        // A refusal is turned into "(none)", which matches no row, so it fails visibly instead of
        // being dereferenced.
        QCOMPARE(minifySVG(svg).value_or(QByteArray("(none)")), minified);
    }

    // A drawing is minified as it is read, a piece at a time, in two passes over the one file: a
    // section and a text that run across the pieces come out as they would from the text held
    // whole, and a text node longer than a tree would hold is written whole.
    void minifyStreams() {
        QTemporaryDir dir;
        QByteArray svg = "\xEF\xBB\xBF<svg xmlns=\"http://www.w3.org/2000/svg\">\n";
        // Twenty thousand small elements make the file long enough to cross many read boundaries
        // at varied places within tags and attributes.
        for (int i = 0; i < 20000; ++i)
            svg += "  <g id=\"g" + QByteArray::number(i) + "\"><rect x=\"1\"/></g>\n";
        // Seven bytes 300000 times: a single CDATA section of 2.1 MB, which has to come out as one
        // section and not be split where a piece ended.
        svg += "  <script><![CDATA[" + QByteArray("a < b; ").repeated(300000) + "]]></script>\n";
        // 11 << 20 is 11534336 bytes, above the 10 million that libxml2 allows a single text node
        // by default. The &amp; after it checks that a reference following such a run is still
        // escaped.
        svg += "  <text>" + QByteArray("x").repeated(11 << 20) + " &amp; y</text>\n</svg>\n";
        const QString input = dir.filePath("big.svg");
        writeFile(input, svg);
        const OperationResult result = runOperation<SVGMinifyOperation>({input});
        // value(0) can be called on an empty list, where front() could not, so a failed run ends
        // in a failed comparison.
        const QByteArray minified = readBytes(result.outputs.value(0).path());
        // The file route and the in-memory route must agree byte for byte. The two checks after it
        // look for the end of the long text and the last of the groups, so two results cut short
        // in the same way would not pass.
        QCOMPARE(minified, minifySVG(svg).value_or(QByteArray("(none)")));
        QVERIFY(minified.endsWith(QByteArray(QByteArray("x").repeated(100) + " &amp; y</text></svg>")));
        QVERIFY(minified.contains("<g id=\"g19999\"><rect x=\"1\"/></g><script><![CDATA[a < b; "));
    }

    // The size is the upper right corner minus the lower left. A header without a usable box gives
    // 612 × 792, US Letter in points.
    void boundingBox_data() {
        QTest::addColumn<QByteArray>("header");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::newRow("letter") << QByteArray("%%BoundingBox: 0 0 612 792\n") << 612.0 << 792.0;
        // 110 - 10 = 100 wide and 70 - 20 = 50 high.
        QTest::newRow("offset") << QByteArray("%%BoundingBox: 10 20 110 70\n") << 100.0 << 50.0;
        // "(atend)" has no numbers, so the search goes on to the next box line: 31 - 1 = 30 by 21
        // - 1 = 20. The row also covers a CRLF line end and tabs as separators.
        QTest::newRow("atend then numbers")
            << QByteArray("%%BoundingBox: (atend)\r\n%%BoundingBox:\t1\t1\t31\t21\n") << 30.0 << 20.0;
        QTest::newRow("hires ignored") << QByteArray("%%HiResBoundingBox: 0 0 10 10\n") << 612.0 << 792.0;
        // A fifth number makes the line unusable; it is not cut down to the first four.
        QTest::newRow("five numbers") << QByteArray("%%BoundingBox: 0 0 10 10 10\n") << 612.0 << 792.0;
        // A box without area can't be a page, so it falls back as well.
        QTest::newRow("zero height") << QByteArray("%%BoundingBox: 0 0 10 0\n") << 612.0 << 792.0;
        // A byte that is not valid UTF-8 must not keep the later lines from being read.
        QTest::newRow("latin-1 header") << QByteArray("%\xE9\n%%BoundingBox: 0 0 5 6\n") << 5.0 << 6.0;
        // A comment of 9000 bytes pushes the box past the first 8192 bytes, which are as far as
        // the search goes.
        QTest::newRow("beyond 8192 bytes")
            << (QByteArray(9000, '%') + "\n%%BoundingBox: 0 0 5 6\n") << 612.0 << 792.0;
    }
    void boundingBox() {
        QFETCH(QByteArray, header);
        QFETCH(double, width);
        QFETCH(double, height);
        const VectorSize size = boundingBoxSize(header);
        QCOMPARE(size.width, width);
        QCOMPARE(size.height, height);
    }

    void eps() {
        QTemporaryDir dir;
        const QByteArray text =
            epsFile("10 20 110 70", "/Helvetica findfont 12 scalefont setfont 15 40 moveto (Hello EPS) show");
        // The percent sign is deliberate: Ghostscript treats one in an output file name as the
        // start of a page-number pattern, so a name passed on unescaped could end up as a
        // different file.
        const QString figure = dir.filePath("100%.eps");
        writeFile(figure, text);
        OperationContext context;
        const OperationResult pdf = runOperation<EPSConvertOperation>({figure}, nullptr, context);
        QCOMPARE(pdf.failures.size(), 0);
        const QString out = pdf.outputs.front().path();
        QCOMPARE(QFileInfo(out).fileName(), "100% (converted).pdf");
        // The figure's box starts at 10 20, so the page has to be cropped and shifted to it, not
        // merely cut at 100 × 50 from the origin.
        QCOMPARE(pageSize(out), "100 x 50");
        // Finding the font, and the words below, shows that text stays text in the PDF and is not
        // turned into a picture.
        QVERIFY(mustRun("pdffonts", {out}).contains("Helvetica"));
        QVERIFY(mustRun("pdftotext", {out, "-"}).contains("Hello EPS"));
        QCOMPARE(context.status(), QString::fromUtf8("Converted 100%.eps → PDF"));

        EPSConvertConfig png;
        png.setFormatName("PNG");
        png.setScale(1);  // at least 2
        const OperationResult bitmap = runOperation<EPSConvertOperation>({figure}, &png);
        // The requested scale of 1 is raised to 2, so the 100 × 50 box becomes 200 × 100 pixels.
        QCOMPARE(QString::fromUtf8(mustRun("identify", {"-format", "%wx%h", bitmap.outputs.front().path()})),
                 "200x100");

        // Ghostscript's file operators stay shut.
        const QString snoop = dir.filePath("snoop.eps");
        // If the file could be opened, up to 200 bytes of it would be printed on the page. The
        // refused open is an error nothing in the drawing catches, so the whole conversion fails.
        writeFile(snoop, epsFile("0 0 300 50",
                                 "/Helvetica findfont 8 scalefont setfont 5 20 moveto "
                                 "(/etc/passwd) (r) file 200 string readstring pop show"));
        QCOMPARE(failureMessage<EPSConvertOperation>({snoop}),
                 QString::fromUtf8(
                     "Zintu can't run this on these files. Couldn't render this EPS. Zintu renders EPS "
                     "with Ghostscript, and some EPS files can't be read."));

        // Nor does the temporary folder lie open: Ghostscript's own is a new empty one, so a file of
        // the shared one (where the test's folder is made) is neither read, created nor cut short.
        const QString canary = dir.filePath("canary.txt"), planted = dir.filePath("planted.txt");
        writeFile(canary, "CANARY-SECRET");
        // Builds one try at opening a file. The stopped operator catches the error of a refused
        // open and pop discards its result, so the drawing carries on to the next try and the
        // outcome can be read from the finished page.
        const auto attempt = [](const QString& path, const char* mode, const char* use) -> QByteArray {
            return "{(" + path.toUtf8() + ") (" + mode + ") file " + use + "} stopped pop\n";
        };
        // Three tries: show the canary's text, create a new file, and empty the canary by opening
        // it for writing. The word "drawn" comes last, so finding it proves that the page ran past
        // all of them.
        writeFile(dir.filePath("tmp.eps"),
                  epsFile("0 0 300 50", "/Helvetica findfont 8 scalefont setfont 5 20 moveto\n" +
                                            attempt(canary, "r", "100 string readstring pop show") +
                                            attempt(planted, "w", "dup (x) writestring closefile") +
                                            attempt(canary, "w", "closefile") + "5 5 moveto (drawn) show"));
        const OperationResult tmp = runOperation<EPSConvertOperation>({dir.filePath("tmp.eps")});
        // Unlike the drawing above, this one must succeed, because it handles each refusal itself.
        QCOMPARE(tmp.failures.size(), 0);
        const QByteArray tmpText = mustRun("pdftotext", {tmp.outputs.front().path(), "-"});
        QVERIFY2(tmpText.contains("drawn") && !tmpText.contains("CANARY"), tmpText.constData());
        QVERIFY(!QFileInfo::exists(planted));
        QCOMPARE(readBytes(canary), "CANARY-SECRET");

        // A page that never ends is stopped at the time limit, and nothing is left.
        const QString loop = dir.filePath("loop.eps");
        writeFile(loop, epsFile("0 0 10 10", "{} loop"));
        OutputWriter writer(dir.path(), "loop", "converted", "pdf");
        // renderEPS is called directly so that the limit can be two seconds; the operation offers
        // no such argument here.
        QVERIFY_THROWS_EXCEPTION(OperationError, renderEPS(loop, EPSConvertConfig::Format::pdf, 2, writer,
                                                           OperationContext(), 2s));
        // Read before the writer is moved away, because the path is needed afterwards to show that
        // no file was left there.
        const QString planned = writer.path();
        { OutputWriter gone = std::move(writer); }
        QVERIFY(!QFileInfo::exists(planned));
        // The earlier check covers the final name; this one also catches other leftovers whose
        // names begin with "loop".
        QVERIFY(QDir(dir.path()).entryList({"loop*"}, QDir::Files | QDir::Hidden) ==
                QStringList({"loop.eps"}));

        const QString empty = dir.filePath("nothing.eps");
        // The header is valid and the body fails on an unknown operator, with no showpage. Some
        // message is required, but its wording is left open.
        writeFile(empty, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\nnosuchcommand\n");
        QVERIFY(!failureMessage<EPSConvertOperation>({empty}).isEmpty());
    }

    void accepts() {
        QTemporaryDir dir;
        // The files hold a single "x", so what is accepted here follows from the names and not
        // from the content.
        for (const char* name : {"LOGO.SVG", "a.svg", "PLOT.EPSF", "b.epsi", "c.png"})
            writeFile(dir.filePath(name), "x");
        QVERIFY(OperationType::of<SVGRasterizeOperation>().canRun(inputsFor({dir.filePath("LOGO.SVG")})));
        // One unsuitable file among the inputs rules out the operation for the whole selection,
        // and so does an empty selection below.
        QVERIFY(!OperationType::of<SVGMinifyOperation>().canRun(
            inputsFor({dir.filePath("a.svg"), dir.filePath("c.png")})));
        QVERIFY(!OperationType::of<SVGMinifyOperation>().canRun({}));
        QVERIFY(OperationType::of<EPSConvertOperation>().canRun(
            inputsFor({dir.filePath("PLOT.EPSF"), dir.filePath("b.epsi")})));
    }

    // Runs the built program, with operations chosen by their identifiers. It prints the path of
    // the file it made, followed by a line end that trimmed() removes. Without options, SVG
    // becomes PNG and EPS becomes PDF.
    void headless() {
        QTemporaryDir dir;
        writeFile(dir.filePath("logo.svg"), kDrawing);
        writeFile(dir.filePath("figure.eps"), epsFile("0 0 50 50", "0 0 moveto 50 50 lineto stroke"));
        QCOMPARE(
            QString::fromUtf8(mustRun(zintuBinary(), {"run", "vector.svg-render", dir.filePath("logo.svg")}))
                .trimmed(),
            dir.filePath("logo (rendered).png"));
        QCOMPARE(QString::fromUtf8(mustRun(zintuBinary(), {"run", "vector.eps", dir.filePath("figure.eps")}))
                     .trimmed(),
                 dir.filePath("figure (converted).pdf"));
    }
};

// The guiless main creates a QCoreApplication, so the tests need no display. The .moc file is
// included below because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(VectorTest)
#include "tst_vector.moc"
