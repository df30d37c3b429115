/*
 * Draws a subject whose exact outline is known, runs background removal on it and scores the alpha
 * channel of the output against that outline. The same scene also goes in as a sideways JPEG with
 * metadata, to check that the result is upright and stripped. Pictures without a usable subject
 * must raise an OperationError with the expected text. Inputs and outputs share one temporary
 * directory, so each test uses its own file names.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/BackgroundRemovalOperation.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

void save(const VImage& image, const QString& path) {
    image.write_to_file(QFile::encodeName(path).constData());
}

VImage srgb(const VImage& image) {
    return image.cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// A subject on a soft gradient, and where the subject is (255) and is not (0).
struct Scene {
    // Three bands of 8-bit sRGB, without alpha.
    VImage picture;
    // One band of the same size as `picture`.
    VImage truth;
};

// Positions and radii are fractions of the width and height, so the subject covers the same share
// of the picture at any size.
Scene subjectOnGradient(int w, int h) {
    const VImage xy = VImage::xyz(w, h);
    const VImage x = xy.extract_band(0), y = xy.extract_band(1);
    const VImage background =
        (x * (40.0 / w) + 190).bandjoin(y * (30.0 / h) + 200).bandjoin(x * (-50.0 / w) + 235);
    // An upright oval with a second, smaller one beside it, textured so it is no flat colour.
    const VImage dx = (x - w * 0.42) / (w * 0.2), dy = (y - h * 0.5) / (h * 0.32);
    // At 320 × 240 the large oval ends near x = 198 and this one starts near x = 211, so the
    // subject is two separate pieces.
    const VImage dx2 = (x - w * 0.74) / (w * 0.08), dy2 = (y - h * 0.6) / (h * 0.12);
    // vips comparisons give 255 for true and 0 for false, so the bitwise or joins the two ovals
    // into one mask.
    const VImage inside = ((dx * dx + dy * dy) <= 1) | ((dx2 * dx2 + dy2 * dy2) <= 1);
    const VImage texture = ((x + y) * 0.3).sin() * 20;
    // Red runs from 150 to 190, green from 40 to 80 and blue from 40 to 60. The background stays
    // at 185 or above in each band, so green and blue set the two apart most.
    const VImage subject = (texture + 170).bandjoin(texture + 60).bandjoin(texture * 0.5 + 50);
    return {srgb(inside.ifthenelse(subject, background)), inside.cast(VIPS_FORMAT_UCHAR)};
}

// The average of a 0 or 255 mask divided by 255 is the share of pixels set. If 0.20 of the picture
// is in both masks and 0.25 in either, the score is 0.8. Two empty masks score 0 and so fail the
// limits.
double intersectionOverUnion(const VImage& a, const VImage& b) {
    const double both = ((a > 0) & (b > 0)).avg() / 255, either = ((a > 0) | (b > 0)).avg() / 255;
    return either > 0 ? both / either : 0;
}

}  // namespace

class TestImageBackground : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        ensureImageIO();
        QVERIFY(m_dir.isValid());
    }

    // Qt Test runs subjectCutOut once for each row; the width in the file name keeps the rows'
    // files apart.
    void subjectCutOut_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("small") << 320 << 240;
        QTest::newRow("scaled for analysis") << 1200 << 900;
    }
    // The colour comparison covers every subject pixel whatever its alpha, so the operation must
    // not multiply colours by alpha at soft edges.
    void subjectCutOut() {
        QFETCH(int, width);
        QFETCH(int, height);
        const Scene scene = subjectOnGradient(width, height);
        const QString file = path(QString("scene-%1.png").arg(width));
        save(scene.picture, file);
        QString status;
        const OperationResult result = runOperation<BackgroundRemovalOperation>({file}, nullptr, {}, &status);
        QVERIFY(result.failures.isEmpty());
        const QString out = result.outputs.first().path();
        QCOMPARE(QFileInfo(out).fileName(), QString("scene-%1 (no-bg).png").arg(width));
        QCOMPARE(status, QString("Removed background from scene-%1.png").arg(width));

        const VImage cut = load(out);
        QCOMPARE(cut.width(), width);
        QCOMPARE(cut.height(), height);
        QCOMPARE(cut.bands(), 4);
        const VImage alpha = cut.extract_band(3);
        // Alpha may be partial along the outline; a pixel counts as subject from 128 up.
        const double iou = intersectionOverUnion(alpha >= 128, scene.truth);
        // The small oval is about 13 % of the subject. Losing it would leave a score of 0.87 at
        // best, so 0.9 can only be reached with both pieces.
        QVERIFY2(iou >= 0.9, qPrintable(QString::number(iou)));
        // The subject keeps its colours; the background is fully clear.
        QCOMPARE((scene.truth.ifthenelse(cut.extract_band(0, VImage::option()->set("n", 3)), 0) -
                  scene.truth.ifthenelse(scene.picture, 0))
                     .abs()
                     .max(),
                 0.0);
        // This pixel is near the corner, far from both ovals.
        QCOMPARE(alpha.getpoint(2, 2)[0], 0.0);
    }

    void uprightAndWithoutMetadata() {
        // Stored sideways with camera and location data.
        const Scene scene = subjectOnGradient(300, 200);
        // A turn of 270 degrees clockwise stores the scene as 200 × 300. Orientation 6 asks for 90
        // more, which brings it back to 300 × 200.
        save(scene.picture.rot(VIPS_ANGLE_D270), path("photo.jpg"));
        mustRun("exiftool",
                {"-q", "-overwrite_original", "-Orientation#=6", "-Make=Zintu Camera", "-GPSLatitude=52.5",
                 "-GPSLatitudeRef=N", "-XMP:Creator=Somebody", path("photo.jpg")});
        const OperationResult result = runOperation<BackgroundRemovalOperation>({path("photo.jpg")});
        QVERIFY(result.failures.isEmpty());
        const QString out = result.outputs.first().path();
        // The output of a JPEG is a PNG, as JPEG cannot hold alpha.
        QCOMPARE(QFileInfo(out).fileName(), QString("photo (no-bg).png"));
        const VImage cut = load(out);
        QCOMPARE(cut.width(), 300);
        QCOMPARE(cut.height(), 200);
        // The scene has been through JPEG compression here, and the limit is looser than for the
        // PNG scenes.
        QVERIFY(intersectionOverUnion(cut.extract_band(3) >= 128, scene.truth) >= 0.85);
        // exiftool prints nothing for tags that are absent. Orientation is asked for too, because
        // a leftover 6 would turn the upright pixels again.
        const QString tags =
            QString::fromUtf8(mustRun("exiftool", {"-a", "-G1", "-s", "-EXIF:all", "-GPS:all", "-XMP:all",
                                                   "-IPTC:all", "-Orientation", out}));
        QVERIFY2(tags.trimmed().isEmpty(), qPrintable(tags));

        // A second run takes the next name.
        QCOMPARE(
            QFileInfo(runOperation<BackgroundRemovalOperation>({path("photo.jpg")}).outputs.first().path())
                .fileName(),
            QString("photo (no-bg) (1).png"));
    }

    // A line of pixels has no edges to find a subject by: the person is told so.
    void lineOfPixelsIsTooSmall() {
        for (const auto& [w, h] : {std::pair{1, 1}, std::pair{40, 1}}) {
            const QString name = QString("line-%1x%2.png").arg(w).arg(h);
            save(srgb(VImage::black(w, h, VImage::option()->set("bands", 3)) + 128), path(name));
            try {
                runOperation<BackgroundRemovalOperation>({path(name)});
                QFAIL(qPrintable(name + " went through"));
            } catch (const OperationError& error) {
                // The two arg calls fill the literal only, as they bind before the +, so the file
                // name is never searched for place markers.
                QCOMPARE(
                    error.userMessage(),
                    name + QString(" is too small to find a subject in (%1 × %2 pixels).").arg(w).arg(h));
            }
        }
    }

    // Unlike the size error above, this one gives the person a general message and keeps the file
    // name in the underlying text.
    void noSubjectFails() {
        save(srgb(VImage::black(200, 150, VImage::option()->set("bands", 3)) + 128), path("flat.png"));
        const VImage xy = VImage::xyz(200, 150);
        // A sky: dark blue at the top to pale near the horizon.
        const VImage y = xy.extract_band(1);
        // The ramps stay inside 0..255: the last row, y = 149, is about 199, 209 and 240.
        save(srgb((y * 1.2 + 20).bandjoin(y * 1.0 + 60).bandjoin(y * 0.4 + 180)), path("gradient.png"));
        for (const QString name : {"flat.png", "gradient.png"}) {
            try {
                runOperation<BackgroundRemovalOperation>({path(name)});
                QFAIL(qPrintable(name + " went through"));
            } catch (const OperationError& error) {
                QCOMPARE(error.stage(), QString("background removal"));
                QCOMPARE(error.underlying(), "No subject detected in " + name);
                QCOMPARE(error.userMessage(), QString("Something went wrong during background removal."));
            }
            // A failed run must not leave an output file behind.
            QVERIFY(!QFileInfo::exists(path(QFileInfo(name).completeBaseName() + " (no-bg).png")));
        }
    }
};

// The guiless main creates no GUI application, so this test needs no display.
QTEST_GUILESS_MAIN(TestImageBackground)
#include "tst_image_background.moc"
