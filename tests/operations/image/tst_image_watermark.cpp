#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "imageio/TextMark.h"
#include "operations/image/ImageWatermarkOperation.h"

#include <QFont>
#include <QFontMetricsF>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;
using Position = ImageWatermarkConfig::Position;

namespace {

VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

void save(const VImage& image, const QString& path) {
    image.write_to_file(QFile::encodeName(path).constData());
}

VImage flat(int w, int h, double value, int bands = 3) {
    return (VImage::black(w, h, VImage::option()->set("bands", bands)) + value)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation",
                                    bands >= 3 ? VIPS_INTERPRETATION_sRGB : VIPS_INTERPRETATION_B_W));
}

// The box of everything that is not black.
QRect inkBox(const VImage& image) {
    int top = 0;
    int width = 0, height = 0;
    const int left =
        image.find_trim(&top, &width, &height,
                        VImage::option()->set("background", std::vector<double>{0})->set("threshold", 10.0));
    return QRect(left, top, width, height);
}

}  // namespace

class TestImageWatermark : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        // Qt's per-thread font caches hang off a process-wide store made on first use: made before
        // the runner's threads, it outlives them, and the threads give their caches back.
        QVERIFY(QFontMetricsF(QFont()).height() > 0);
        ensureImageIO();
        QVERIFY(m_dir.isValid());
        save(flat(1000, 500, 0), path("black.png"));
        save(flat(100, 50, 255), path("mark.png"));
    }

    void rawValues() {
        const ImageWatermarkConfig config;
        QCOMPARE(config.kindValue(), QString("Text"));
        QCOMPARE(config.text, QString("© Zintu"));
        QCOMPARE(config.positionValue(), QString("↘"));
        QCOMPARE(config.opacity, 0.6);
        QCOMPARE(config.scale, 0.28);
        QCOMPARE(ImageWatermarkConfig::positionFromRawValue("Tile"), Position::tiled);
        QVERIFY(!ImageWatermarkConfig::positionFromRawValue("tile"));
        QCOMPARE(ImageWatermarkConfig::kindFromRawValue("Image"), ImageWatermarkConfig::Kind::image);
    }

    // The placements stated with a bottom-left origin, here as top-left corners.
    void geometry() {
        // Defaults on 4000 × 3000 with a 1120-pixel mark: right edge at 3880, bottom 120 up.
        const QPointF corner =
            ImageWatermarkOperation::markPlaces(4000, 3000, 1120, 300, Position::bottomRight, 0.04)[0];
        QCOMPARE(corner, QPointF(3880 - 1120, 3000 - 120 - 300));
        // Centred: the margin plays no part.
        QCOMPARE(ImageWatermarkOperation::markPlaces(4000, 3000, 1120, 300, Position::center, 0.04)[0],
                 QPointF(1440, 1350));
        // Top on 1000 × 500 with 280 × 60: X = 360, Y = 420 from the bottom.
        QCOMPARE(ImageWatermarkOperation::markPlaces(1000, 500, 280, 60, Position::top, 0.04)[0],
                 QPointF(360, 20));
        // Tiled 200 × 50 marks: cells of 300 × 150 from the bottom-left corner.
        const QList<QPointF> tiles =
            ImageWatermarkOperation::markPlaces(1000, 500, 200, 50, Position::tiled, 0.04);
        QCOMPARE(tiles.size(), 4 * 4);
        QCOMPARE(tiles[0], QPointF(0, 450));
        QCOMPARE(tiles[1], QPointF(300, 450));
        QCOMPARE(tiles[4], QPointF(0, 300));
        // A text mark is typeset at 0.12 of the height, at least 8 pixels.
        const auto small = textMarkImage("Ab", Qt::white, 40);
        const auto large = textMarkImage("Ab", Qt::white, 400);
        QVERIFY(small && large);
        QVERIFY(small->height() > 8 && small->height() < 20);
        QVERIFY(large->height() > 48 && large->height() < 100);
        QVERIFY(!textMarkImage("", Qt::white, 400));
    }

    // A flat white picture mark on black: where it lands at every anchor, as the run writes it.
    void anchoredMarks_data() {
        QTest::addColumn<QString>("position");
        QTest::addColumn<QRect>("box");
        // 1000 × 500, mark scaled to 200 × 100, margin 20.
        QTest::newRow("↖") << "↖" << QRect(20, 20, 200, 100);
        QTest::newRow("↑") << "↑" << QRect(400, 20, 200, 100);
        QTest::newRow("↗") << "↗" << QRect(780, 20, 200, 100);
        QTest::newRow("←") << "←" << QRect(20, 200, 200, 100);
        QTest::newRow("•") << "•" << QRect(400, 200, 200, 100);
        QTest::newRow("→") << "→" << QRect(780, 200, 200, 100);
        QTest::newRow("↙") << "↙" << QRect(20, 380, 200, 100);
        QTest::newRow("↓") << "↓" << QRect(400, 380, 200, 100);
        QTest::newRow("↘") << "↘" << QRect(780, 380, 200, 100);
    }
    void anchoredMarks() {
        QFETCH(QString, position);
        QFETCH(QRect, box);
        ImageWatermarkConfig config;
        config.setKindValue("Image");
        config.setWatermarkImageFile(path("mark.png"));
        config.setPositionValue(position);
        config.scale = 0.2;
        config.opacity = 1;
        const QString out =
            runOperation<ImageWatermarkOperation>({path("black.png")}, &config).outputs.first().path();
        const QRect found = inkBox(load(out));
        QVERIFY2(std::abs(found.left() - box.left()) <= 1 && std::abs(found.top() - box.top()) <= 1 &&
                     std::abs(found.width() - box.width()) <= 1 &&
                     std::abs(found.height() - box.height()) <= 1,
                 qPrintable(QString("%1,%2 %3x%4")
                                .arg(found.left())
                                .arg(found.top())
                                .arg(found.width())
                                .arg(found.height())));
    }

    void tiledAndOpacity() {
        ImageWatermarkConfig config;
        config.setKindValue("Image");
        config.setWatermarkImageFile(path("mark.png"));
        config.setPositionValue("Tile");
        config.scale = 0.2;  // 200 × 100 marks in 300 × 200 cells, from the bottom-left corner
        config.opacity = 0.6;
        QString status;
        QFile::copy(path("black.png"), path("tiles.png"));
        const OperationResult result =
            runOperation<ImageWatermarkOperation>({path("tiles.png")}, &config, {}, &status);
        const QString out = result.outputs.first().path();
        QCOMPARE(QFileInfo(out).fileName(), QString("tiles (watermarked).png"));
        QCOMPARE(status, QString("Watermarked tiles.png"));
        const VImage image = load(out).extract_band(0);
        QVERIFY(std::abs(image.getpoint(100, 450)[0] - 153) <= 1);  // 0.6 of white, first mark
        QCOMPARE(image.getpoint(250, 450)[0], 0.0);                 // the gap after it
        QVERIFY(std::abs(image.getpoint(400, 450)[0] - 153) <= 1);  // the next one across
        QCOMPARE(image.getpoint(100, 350)[0], 0.0);                 // the gap above
        QVERIFY(std::abs(image.getpoint(100, 250)[0] - 153) <= 1);  // the next row up
        QVERIFY(std::abs(image.getpoint(950, 50)[0] - 153) <= 1);   // cut at the edges
    }

    void textMarks() {
        // A non-Latin text renders: ink where the mark goes.
        ImageWatermarkConfig config;
        config.text = "Привет Ελλάδα";
        config.opacity = 1;
        const QString out =
            runOperation<ImageWatermarkOperation>({path("black.png")}, &config).outputs.first().path();
        const QRect box = inkBox(load(out));
        QVERIFY2(
            box.width() > 200 && box.right() <= 1000 - 20 && box.bottom() <= 500 - 20,
            qPrintable(
                QString("%1,%2 %3x%4").arg(box.left()).arg(box.top()).arg(box.width()).arg(box.height())));
        // The run without a panel uses the defaults: the default text at bottom right.
        const OperationResult headless = runOperation<ImageWatermarkOperation>({path("black.png")});
        QVERIFY(inkBox(load(headless.outputs.first().path())).left() > 500);
    }

    void uprightAndUnmarked() {
        // Stored sideways with orientation 6: marked upright, written upright with orientation 1.
        save(flat(300, 200, 0), path("side.jpg"));
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", path("side.jpg")});
        ImageWatermarkConfig config;
        config.setKindValue("Image");
        config.setWatermarkImageFile(path("mark.png"));
        config.setPositionValue("↖");
        config.opacity = 1;
        config.scale = 0.5;
        const QString out =
            runOperation<ImageWatermarkOperation>({path("side.jpg")}, &config).outputs.first().path();
        const VImage upright = load(out);
        QCOMPARE(QSize(upright.width(), upright.height()), QSize(200, 300));
        QCOMPARE(QString::fromUtf8(mustRun("exiftool", {"-s3", "-n", "-Orientation", out})).trimmed(),
                 QString("1"));
        const QRect box = inkBox(upright);
        QVERIFY2(
            std::abs(box.left() - 8) <= 2 && std::abs(box.top() - 8) <= 2 && std::abs(box.width() - 100) <= 2,
            qPrintable(
                QString("%1,%2 %3x%4").arg(box.left()).arg(box.top()).arg(box.width()).arg(box.height())));

        // A picture mark without a picture, or one that is no picture: re-encoded, unmarked.
        ImageWatermarkConfig none;
        none.setKindValue("Image");
        const QString plain =
            runOperation<ImageWatermarkOperation>({path("black.png")}, &none).outputs.first().path();
        QCOMPARE(load(plain).max(), 0.0);
        writeFile(path("notapicture.png"), "text");
        none.setWatermarkImageFile(path("notapicture.png"));
        QCOMPARE(none.watermarkName(), QString("notapicture.png"));
        QCOMPARE(
            load(runOperation<ImageWatermarkOperation>({path("black.png")}, &none).outputs.first().path())
                .max(),
            0.0);

        // A grey 16-bit picture keeps its bands and depth.
        save((VImage::black(120, 80) + 1000)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_GREY16)),
             path("grey16.png"));
        const VImage grey =
            load(runOperation<ImageWatermarkOperation>({path("grey16.png")}, &config).outputs.first().path());
        QCOMPARE(grey.bands(), 1);
        QCOMPARE(grey.format(), VIPS_FORMAT_USHORT);
        QVERIFY(grey.max() > 60000);
    }
};

QTEST_MAIN(TestImageWatermark)
#include "tst_image_watermark.moc"
