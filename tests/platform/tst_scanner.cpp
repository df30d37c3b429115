// Scanners through the scanner library's virtual test device: what is listed, pages as the
// library's own command line writes them in every mode and depth, and the sentence a failing
// scan gives.

#include "ScannerFixture.h"
#include "TestTools.h"
#include "platform/Scanner.h"

#include <QCoreApplication>
#include <QFile>
#include <QImage>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <thread>

using namespace zintu;
using namespace zintu::testing;

namespace {

const QString kModel = QStringLiteral("Noname frontend-tester");

ScannerDevice testDevice() { return {"test:0", kModel}; }

// The largest difference of a channel between two pictures of one size.
int largestDifference(const QImage& a, const QImage& b) {
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    int largest = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int i = 0; i < x.width() * 3; ++i)
            largest =
                std::max(largest, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
    return largest;
}

}  // namespace

class ScannerTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString sane() const { return m_dir.filePath(QStringLiteral("sane")); }

private Q_SLOTS:
    void devices_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("none") << 0 << QStringList{};
        QTest::newRow("one") << 1 << QStringList{kModel};
        // The same model twice is told apart by where it is.
        QTest::newRow("two of a kind") << 2 << QStringList{kModel + " (test:0)", kModel + " (test:1)"};
    }
    void devices() {
        QFETCH(int, count);
        QFETCH(QStringList, labels);
        useTestScanners(sane(), count);
        const QList<ScannerDevice> found = Scanner::devices();
        QStringList shown;
        for (const ScannerDevice& d : found) shown.append(d.label);
        QCOMPARE(shown, labels);
        for (int i = 0; i < found.size(); ++i)
            QCOMPARE(found[i].name, QByteArray("test:") + QByteArray::number(i));
    }

    // Every form a scanner sends a page in arrives as the same picture that the scanner
    // library's command line writes.
    void pagesAsTheCommandLineWritesThem_data() {
        QTest::addColumn<QStringList>("settings");
        const QString pattern = QStringLiteral("test-picture \"Color pattern\"");
        QTest::newRow("grey 8") << QStringList{pattern, "mode Gray", "depth 8"};
        QTest::newRow("grey 16") << QStringList{pattern, "mode Gray", "depth 16"};
        QTest::newRow("line art") << QStringList{pattern, "mode Gray", "depth 1"};
        QTest::newRow("colour 8") << QStringList{pattern, "mode Color", "depth 8"};
        QTest::newRow("colour 16") << QStringList{pattern, "mode Color", "depth 16"};
        QTest::newRow("three passes")
            << QStringList{pattern, "mode Color", "depth 8", "three-pass true", "three-pass-order GBR"};
        // Hand-held: the height is known only at the end.
        QTest::newRow("hand scanner") << QStringList{"test-picture Grid", "mode Color", "hand-scanner true"};
        QTest::newRow("short reads") << QStringList{pattern, "mode Color", "read-limit true",
                                                    "read-limit-size 7"};
    }
    void pagesAsTheCommandLineWritesThem() {
        QFETCH(QStringList, settings);
        useTestScanners(sane(), 1, settings);
        const QString reference = m_dir.filePath(QStringLiteral("reference.pnm"));
        // The command line's drivers are held to deferred cancellation as the program's are: else
        // one in some hundred of its runs hangs at the page's end.
        const QString deferred =
            QCoreApplication::applicationDirPath() + QStringLiteral("/deferred-cancellation.so");
        QVERIFY(QFile::exists(deferred));
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("LD_PRELOAD"), deferred);
        pipeThrough("scanimage", {"-d", "test:0", "--format=pnm", "-o", reference}, {}, environment);
        const QImage expected(reference);
        QVERIFY(!expected.isNull());

        const ScannedPage page = Scanner::scanPage(testDevice());
        QCOMPARE(page.failure, QString());
        QCOMPARE(page.image.size(), expected.size());
        QVERIFY(page.image.width() > 10 && page.image.height() > 10);
        const bool grey = page.image.format() == QImage::Format_Grayscale8 ||
                          page.image.format() == QImage::Format_Grayscale16;
        QCOMPARE(grey, !settings.contains(QStringLiteral("mode Color")));
        // Sixteen-bit samples are brought to eight bits with rounding here and by cutting there.
        QVERIFY(largestDifference(page.image, expected) <=
                (settings.contains(QStringLiteral("depth 16")) ? 1 : 0));
    }

    // One-bit colour, which the command line does not write: each set bit is a full channel.
    void oneBitColour_data() {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("white") << "Solid white" << qRgb(255, 255, 255);
        QTest::newRow("black") << "Solid black" << qRgb(0, 0, 0);
    }
    void oneBitColour() {
        QFETCH(QString, picture);
        QFETCH(QRgb, colour);
        useTestScanners(sane(), 1, {"mode Color", "depth 1", "test-picture \"" + picture + "\""});
        const ScannedPage page = Scanner::scanPage(testDevice());
        QCOMPARE(page.failure, QString());
        QVERIFY(!page.image.isNull());
        const QImage rgb = page.image.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rgb.height(); ++y)
            for (int x = 0; x < rgb.width(); ++x) QCOMPARE(rgb.pixel(x, y) | 0xff000000, colour);
    }

    // A scan that fails says why in a sentence, and gives no picture.
    void failures_data() {
        QTest::addColumn<QStringList>("settings");
        QTest::addColumn<QByteArray>("device");
        QTest::addColumn<QString>("failure");
        QTest::newRow("jammed") << QStringList{"read-status-code \"SANE_STATUS_JAMMED\""}
                                << QByteArray("test:0")
                                << "Couldn't scan with " + kModel + ": document feeder jammed.";
        QTest::newRow("cover open") << QStringList{"read-status-code \"SANE_STATUS_COVER_OPEN\""}
                                    << QByteArray("test:0")
                                    << "Couldn't scan with " + kModel + ": scanner cover is open.";
        // 200 mm square at 1200 dpi in 16-bit colour: more than a page may hold, refused before it is read.
        QTest::newRow("too large") << QStringList{"mode Color", "depth 16", "resolution 1200", "br_x 200",
                                                  "br_y 200"}
                                   << QByteArray("test:0")
                                   << "The page from " + kModel + " is too large to process.";
        QTest::newRow("device gone") << QStringList{} << QByteArray("test:7")
                                     << "Couldn't scan with " + kModel + ": invalid argument.";
    }
    void failures() {
        QFETCH(QStringList, settings);
        QFETCH(QByteArray, device);
        QFETCH(QString, failure);
        useTestScanners(sane(), 1, settings);
        const ScannedPage page = Scanner::scanPage({device, kModel});
        QCOMPARE(page.failure, failure);
        QVERIFY(page.image.isNull());
    }

    void stopEndsTheScan() {
        useTestScanners(sane(), 1);
        const std::atomic_bool stop{true};
        const ScannedPage page = Scanner::scanPage(testDevice(), &stop);
        QCOMPARE(page.failure, QStringLiteral("Cancelled."));
        QVERIFY(page.image.isNull());
        // The device was let go: the next scan has it.
        QCOMPARE(Scanner::scanPage(testDevice()).failure, QString());
    }

    // A stop may come at any point of a scan: before the scanner library has started, as the
    // device starts its page, in the middle of the page or once it is read. Each ends the scan or
    // gives the whole page, and the device is there for the next one, again and again in one
    // process.
    void stopsAtAnyPoint() {
        useTestScanners(sane(), 1,
                        {"mode Color", "resolution 100", "test-picture \"Color pattern\"", "read-limit true",
                         "read-limit-size 4096"});
        int cancelled = 0;
        for (int i = 0; i < 200; ++i) {
            std::atomic_bool stop{false};
            ScannedPage page;
            std::thread scan([&] { page = Scanner::scanPage(testDevice(), &stop); });
            // A little later each time, so that the stops fall across the whole scan. Counted, not
            // yielded: on a busy machine each yield gives the core away for a whole time slice.
            volatile int counted = 0;
            for (int k = 0; k < i * 50000; ++k) counted = k;
            (void)counted;
            stop = true;
            scan.join();
            if (page.failure.isEmpty()) {
                QVERIFY(!page.image.isNull());
            } else {
                QCOMPARE(page.failure, QStringLiteral("Cancelled."));
                ++cancelled;
            }
        }
        QVERIFY(cancelled > 0);
        QCOMPARE(Scanner::scanPage(testDevice()).failure, QString());
    }
};

QTEST_GUILESS_MAIN(ScannerTest)
#include "tst_scanner.moc"
