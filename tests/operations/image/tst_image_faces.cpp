/*
 * Hides the faces in a real photo and checks that pixels change on the face and nowhere beyond the
 * feathered ellipses. Most tests write an input into one temporary folder, run the operation
 * through runOperation, then load the output and compare it with the input, partly with
 * ImageMagick and exiftool as outside judges. The preview test calls the config's transform
 * directly instead. Detector settings are shared between tests through a static call, so cleanup
 * has to put them back.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/FaceBlurOperation.h"
#include "vision/FaceDetector.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

// A photo with one face, from the data that scikit-image's Debian package installs.
const QString kFacePhoto = QStringLiteral("/usr/lib/python3/dist-packages/skimage/data/astronaut.png");

// Random access lets one image be cut, compared and averaged in several passes; sequential access
// would allow a single pass from top to bottom.
VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

void save(const VImage& image, const QString& path) {
    image.write_to_file(QFile::encodeName(path).constData());
}

// White where the effect may reach: the ellipses 1.5 times the face boxes, widened by the
// feather's reach.
VImage reach(const QList<QRectF>& faces, int w, int h) {
    // In pixels: for a 512 × 512 photo, 5.12 * 3 + 2 = 17.36.
    const double margin = std::min(w, h) * 0.01 * 3 + 2;
    QList<QRectF> grown;
    // Boxes are fractions of the picture, so the pixel margin is divided by w or h. The extra
    // division by 1.5 cancels the enlargement in ellipseMask: 17.36 / 1.5 = 11.57 pixels per side
    // here become 17.36 again in the ellipse.
    for (const QRectF& f : faces)
        grown << f.adjusted(-margin / w / 1.5, -margin / h / 1.5, margin / w / 1.5, margin / h / 1.5);
    return RegionEffect::ellipseMask(grown, w, h, 0, 1.5);
}

// Pixels that differ outside `mask`, counted by ImageMagick.
QString differingOutside(const VImage& a, const VImage& b, const VImage& mask, const QString& dir) {
    // Only pixels where the mask is exactly 0 count as outside. Both pictures are set to 0
    // everywhere else, so any difference left lies outside.
    const VImage outside = (mask == 0);
    save(outside.ifthenelse(a, 0), dir + "/a-outside.png");
    save(outside.ifthenelse(b, 0), dir + "/b-outside.png");
    // AE counts differing pixels. ImageMagick prints the metric on stderr and exits with 1 when
    // pictures differ, so the answer is read from the error text and not from the exit status.
    const ToolRun compare =
        runTool("compare", {"-metric", "AE", dir + "/a-outside.png", dir + "/b-outside.png", "null:"});
    return QString::fromUtf8(compare.err).trimmed();
}

}  // namespace

class TestImageFaces : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        ensureImageIO();
        QVERIFY(m_dir.isValid());
        QVERIFY2(QFile::exists(kFacePhoto), "the face photo comes with python3-skimage");
    }
    // Runs after every test, failed ones included. Two tests point the detector at a folder that
    // doesn't exist, and the tests after them would otherwise find no cascade.
    void cleanup() { FaceDetector::setCascadeFolder("/usr/share/opencv4/haarcascades"); }

    void facesHiddenOnlyUnderTheEllipses_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<double>("intensity");
        QTest::newRow("blur 0.2") << "Blur" << 0.2;
        QTest::newRow("pixelate 1.0") << "Pixelate" << 1.0;
    }
    void facesHiddenOnlyUnderTheEllipses() {
        QFETCH(QString, mode);
        QFETCH(double, intensity);
        // Both rows expect the same output name, so each gets a folder named after its tag and
        // never meets the other's files.
        const QString dir = path(QTest::currentDataTag());
        QDir().mkpath(dir);
        QFile::copy(kFacePhoto, dir + "/astronaut.png");
        const VImage input = load(dir + "/astronaut.png");
        // The same detector gives the boxes to judge by. An empty list must stop the test here,
        // since faces.first() is used below.
        const QList<QRectF> faces = FaceDetector::detect(input);
        QVERIFY(!faces.isEmpty());

        FaceBlurConfig config;
        config.setModeName(mode);
        config.intensity = intensity;
        QString status;
        const OperationResult result =
            runOperation<FaceBlurOperation>({dir + "/astronaut.png"}, &config, {}, &status);
        QVERIFY(result.failures.isEmpty());
        QCOMPARE(QFileInfo(result.outputs.first().path()).fileName(),
                 QString("astronaut (faces hidden).png"));
        QCOMPARE(status, QString("Hid faces in astronaut.png"));

        const VImage output = load(result.outputs.first().path());
        QCOMPARE(output.width(), input.width());
        QCOMPARE(differingOutside(input, output, reach(faces, input.width(), input.height()), dir),
                 QString("0"));
        // The face itself is changed.
        const QRectF f = faces.first();
        // The boxes measure y from the bottom edge, while libvips counts rows from the top. A box
        // with y 0.6 and height 0.2 has bottom() 0.8, so its first row is int(0.2 * 512) = 102.
        const VImage face = [&](const VImage& image) {
            return image.extract_area(int(f.x() * 512), int((1 - f.bottom()) * 512), int(f.width() * 512),
                                      int(f.height() * 512));
        }(input);
        const VImage hidden = output.extract_area(int(f.x() * 512), int((1 - f.bottom()) * 512),
                                                  int(f.width() * 512), int(f.height() * 512));
        // The absolute value comes before the average, so lighter and darker pixels can't cancel
        // out. An average above 2 levels asks for more than a few stray pixels.
        QVERIFY((face.cast(VIPS_FORMAT_FLOAT) - hidden.cast(VIPS_FORMAT_FLOAT)).abs().avg() > 2);
    }

    void sidewaysPhotoIsFoundUpright() {
        // Stored turned a quarter to the left and tagged to be shown turned back.
        const VImage upright = load(kFacePhoto).extract_area(0, 0, 512, 400);
        // The crop is 512 × 400 and is stored as 400 × 512, so a missed turn shows in the output's
        // size. Orientation must end as 1, or viewers would turn the upright pixels once more.
        save(upright.rot(VIPS_ANGLE_D270), path("side.jpg"));
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", path("side.jpg")});
        FaceBlurConfig config;
        QString status;
        const OperationResult result =
            runOperation<FaceBlurOperation>({path("side.jpg")}, &config, {}, &status);
        QVERIFY(result.failures.isEmpty());
        QCOMPARE(status, QString("Hid faces in side.jpg"));
        const QString out = result.outputs.first().path();
        QCOMPARE(QString::fromUtf8(mustRun("exiftool", {"-s3", "-n", "-Orientation", out})).trimmed(),
                 QString("1"));
        const VImage output = load(out);
        QCOMPARE(output.width(), 512);
        QCOMPARE(output.height(), 400);
    }

    void noFacesIsWrittenAndSaid() {
        save((VImage::black(64, 48, VImage::option()->set("bands", 3)) + 90).cast(VIPS_FORMAT_UCHAR),
             path("flat.png"));
        FaceBlurConfig config;
        QString status;
        const OperationResult result =
            runOperation<FaceBlurOperation>({path("flat.png")}, &config, {}, &status);
        QVERIFY(result.failures.isEmpty());
        QCOMPARE(status, QString("Found no faces in flat.png"));
        // PNG is lossless, so the copy must match exactly, with a largest difference of 0.
        QCOMPARE((load(result.outputs.first().path()) - load(path("flat.png"))).abs().max(), 0.0);
    }

    void detectorThatCannotLoadFailsTheFile() {
        FaceDetector::setCascadeFolder(path("no-such-folder"));
        QFile::copy(kFacePhoto, path("missing.png"));
        FaceBlurConfig config;
        // With a single input the failure reaches the caller as an exception, not as an entry in
        // result.failures.
        try {
            runOperation<FaceBlurOperation>({path("missing.png")}, &config);
            QFAIL("a run without its detector went through");
        } catch (const OperationError& error) {
            QCOMPARE(error.stage(), QString("face-blur"));
            QVERIFY2(error.underlying().startsWith("Couldn't load the face detector"),
                     qPrintable(error.underlying()));
        }
        QVERIFY(!QFileInfo::exists(path("missing (faces hidden).png")));
    }

    void previewFindsFacesOncePerPicture() {
        FaceBlurConfig config;
        const VImage picture = load(kFacePhoto).copy_memory();
        const VImage first = config.previewTransform()(picture);
        // Only the effect is rendered again: with the detector gone, the faces are still known.
        FaceDetector::setCascadeFolder(path("no-such-folder"));
        config.setModeName("Pixelate");
        const VImage second = config.previewTransform()(picture);
        // A difference from the picture proves that an effect was drawn without the detector; the
        // next check proves that it is the new mode and not the first result again.
        QVERIFY((second.cast(VIPS_FORMAT_FLOAT) - picture.cast(VIPS_FORMAT_FLOAT)).abs().max() > 0);
        QVERIFY((second.cast(VIPS_FORMAT_FLOAT) - first.cast(VIPS_FORMAT_FLOAT)).abs().max() > 0);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include must stay, because the
// Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestImageFaces)
#include "tst_image_faces.moc"
