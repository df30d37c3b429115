#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/HDROperations.h"
#include "operations/image/RAWConvertOperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

QString tool(const QString& program, const QStringList& arguments) {
    return QString::fromUtf8(mustRun(program, arguments)).trimmed();
}

VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

InputList inputsFor(const QStringList& paths) {
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    return makeInputFiles(urls);
}

OperationResult runWith(const OperationType& type, const QStringList& paths,
                        OperationConfig* config = nullptr, QString* status = nullptr) {
    auto op = type.create();
    OperationContext context(paths.size());
    OperationResult result =
        config ? static_cast<ConfigurableOperation&>(*op).runWithConfig(inputsFor(paths), *config, context)
               : op->run(inputsFor(paths), context);
    if (status) *status = context.status();
    return result;
}

QString exifTag(const QString& path, const QString& tag) {
    return tool("exiftool", {"-s3", "-n", "-a", "-" + tag, path});
}

// A 16-bit RGB PNG written by hand (the encoders here would not keep 16 bits for heif-enc):
// a ramp from black to full signal across.
void writeRamp16(const QString& path, int w, int h) {
    const VImage x = VImage::xyz(w, h).extract_band(0) * (65535.0 / (w - 1));
    const VImage ramp = x.bandjoin(x)
                            .bandjoin(x)
                            .cast(VIPS_FORMAT_USHORT)
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    ramp.write_to_file(QFile::encodeName(path).constData());
}

}  // namespace

class TestImageHdrRaw : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    void initTestCase() {
        ensureImageIO();
        QVERIFY(m_dir.isValid());
    }

    void toneCurve() {
        QCOMPARE(HDRToSDROperation::toneCurve(0.5, 4.0), 0.5);  // below the knee: unchanged
        QCOMPARE(HDRToSDROperation::toneCurve(2.0, 1.0), 2.0);  // no headroom: nothing to map
        QVERIFY(std::abs(HDRToSDROperation::toneCurve(4.0, 4.0) - 1.0) < 1e-12);
        double last = 0;
        for (double m = 0.81; m <= 4.0; m += 0.1) {  // rising all the way to the peak
            const double v = HDRToSDROperation::toneCurve(m, 4.0);
            QVERIFY(v > last && v <= 1.0);
            last = v;
        }
    }

    void pqHeicBecomesSdrJpeg() {
        writeRamp16(path("ramp.png"), 256, 16);
        mustRun("heif-enc",
                {"-b", "10", "--matrix_coefficients", "9", "--colour_primaries", "9",
                 "--transfer_characteristic", "16", "-q", "95", "-o", path("hdr.heic"), path("ramp.png")});
        mustRun("exiftool",
                {"-q", "-overwrite_original", "-GPSLatitude=10", "-GPSLatitudeRef=N", path("hdr.heic")});
        QString status;
        const OperationResult result =
            runWith(OperationType::of<HDRToSDROperation>(), {path("hdr.heic")}, nullptr, &status);
        QCOMPARE(result.outputs.size(), 1);
        const QString out = result.outputs.first().path();
        QCOMPARE(QFileInfo(out).fileName(), QString("hdr (sdr).jpg"));
        QCOMPARE(status, QString("Tone-mapped hdr.heic"));
        QCOMPARE(tool("identify", {"-format", "%m %z %[colorspace] %Q", out}), QString("JPEG 8 sRGB 90"));
        // The brightest tenth of the ramp still climbs: highlights are not one flat white.
        const VImage sdr = load(out).extract_band(1);
        std::vector<double> row;
        for (int x = 200; x < 256; x += 8) row.push_back(sdr.getpoint(x, 8)[0]);
        QVERIFY2(row.back() - row.front() >= 8, qPrintable(QString::number(row.back() - row.front())));
        QVERIFY(row[row.size() - 2] < 255);
    }

    void heicToJpegUprightWithGps() {
        VImage::black(60, 40, VImage::option()->set("bands", 3))
            .write_to_file(QFile::encodeName(path("s.jpg")).constData());
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", path("s.jpg")});
        mustRun("heif-enc", {"-q", "80", "-o", path("IMG_1.heic"), path("s.jpg")});
        mustRun("exiftool",
                {"-q", "-overwrite_original", "-GPSLatitude=52.5", "-GPSLatitudeRef=N", path("IMG_1.heic")});
        const InputList inputs = inputsFor({path("IMG_1.heic")});
        QVERIFY(OperationType::of<HEICToJPGOperation>().canRun(inputs));
        QVERIFY(!OperationType::of<HEICToJPGOperation>().canRun(inputsFor({path("s.jpg")})));
        QString status;
        const OperationResult first =
            runWith(OperationType::of<HEICToJPGOperation>(), {path("IMG_1.heic")}, nullptr, &status);
        const OperationResult second = runWith(OperationType::of<HEICToJPGOperation>(), {path("IMG_1.heic")});
        const QString out = first.outputs.first().path();
        QCOMPARE(QFileInfo(out).fileName(), QString("IMG_1 (jpg).jpg"));
        QCOMPARE(QFileInfo(second.outputs.first().path()).fileName(), QString("IMG_1 (jpg) (1).jpg"));
        QCOMPARE(status, QString("Converted IMG_1.heic"));
        QCOMPARE(tool("identify", {"-format", "%m %wx%h %Q", out}), QString("JPEG 60x40 85"));
        QCOMPARE(exifTag(out, "Orientation"), QString("1"));
        QVERIFY(exifTag(out, "GPSLatitude").startsWith("52.5"));
    }

    void brokenHeifFails() {
        QFile whole(path("IMG_1.heic"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QByteArray bytes = whole.readAll();
        bytes[40] = char(0xFF);  // a box length from the meta box on, now absurd
        bytes[41] = char(0xFF);
        writeFile(path("broken.heic"), bytes);
        writeFile(path("cut.heic"), bytes.left(bytes.size() / 3));
        // One file alone: its failure is the run's.
        for (const QString& file : {path("broken.heic"), path("cut.heic")}) {
            for (const OperationType* type :
                 {&OperationType::of<HEICToJPGOperation>(), &OperationType::of<HDRToSDROperation>()}) {
                try {
                    runWith(*type, {file});
                    QFAIL("no error");
                } catch (const OperationError& e) {
                    QCOMPARE(e.kind(), OperationError::Kind::readFailed);
                }
            }
        }
        QCOMPARE(QDir(m_dir.path()).entryList({"broken (*", "cut (*"}).size(), 0);
    }

    // ---- RAW

    void rawDevelopsLikeDcrawEmu() {
        // A tiny DNG: 16-bit Bayer data with the tags a raw developer needs.
        const QString dng = path("IMG_0001.dng");
        VImage::gaussnoise(64, 48, VImage::option()->set("mean", 2000.0)->set("sigma", 300.0))
            .cast(VIPS_FORMAT_USHORT)
            .write_to_file(QFile::encodeName(path("bayer.tif")).constData());
        QFile::copy(path("bayer.tif"), dng);
        mustRun("exiftool",
                {"-q", "-overwrite_original", "-DNGVersion=1.4.0.0", "-UniqueCameraModel=Zintu Test",
                 "-ColorMatrix1=1 0 0 0 1 0 0 0 1", "-IFD0:CalibrationIlluminant1#=21",
                 "-AsShotNeutral=0.5 1 0.6", "-IFD0:PhotometricInterpretation#=32803",
                 "-IFD0:CFARepeatPatternDim=2 2", "-IFD0:CFAPattern2=0 1 1 2", "-Make=Zintu", "-Model=T1",
                 "-GPSLatitude=10", "-GPSLatitudeRef=N", "-ExposureTime=1/60", dng});
        mustRun("dcraw_emu", {"-w", "-o", "1", dng});
        const QString reference = tool("identify", {"-format", "%wx%h", dng + ".ppm"});

        RAWConvertConfig config;
        QString status;
        const OperationResult result =
            runWith(OperationType::of<RAWConvertOperation>(), {dng}, &config, &status);
        QCOMPARE(result.outputs.size(), 1);
        const QString jpeg = result.outputs.first().path();
        QCOMPARE(QFileInfo(jpeg).fileName(), QString("IMG_0001 (developed).jpg"));
        QCOMPARE(status, QString("Developed IMG_0001.dng"));
        QCOMPARE(tool("identify", {"-format", "%wx%h", jpeg}), reference);
        QCOMPARE(tool("identify", {"-format", "%Q", jpeg}), QString("90"));
        QCOMPARE(exifTag(jpeg, "Make"), QString("Zintu"));
        QCOMPARE(exifTag(jpeg, "ExposureTime"), QString("0.01666666667"));
        QCOMPARE(exifTag(jpeg, "GPSLatitudeRef"), QString("N"));
        QCOMPARE(exifTag(jpeg, "Orientation"), QString("1"));

        config.setTargetRaw("TIFF");
        const QString tiff =
            runWith(OperationType::of<RAWConvertOperation>(), {dng}, &config).outputs.first().path();
        QCOMPARE(QFileInfo(tiff).fileName(), QString("IMG_0001 (developed).tiff"));
        QCOMPARE(tool("identify", {"-format", "%wx%h %z", tiff}), reference + " 16");
    }

    void rawRefusals() {
        QVERIFY(RAWConvertOperation::isRaw(inputsFor({makeRealFile(m_dir.path(), "pic.jpg")}).first()) ==
                false);
        writeFile(path("IMG_0002.CR3"), "token");
        QVERIFY(OperationType::of<RAWConvertOperation>().canRun(inputsFor({path("IMG_0002.CR3")})));
        QVERIFY(!OperationType::of<RAWConvertOperation>().canRun(
            inputsFor({path("IMG_0002.CR3"), path("pic.jpg")})));

        // A JPEG under a RAW name, and a cut-off DNG: each fails clearly.
        QFile::copy(path("pic.jpg"), path("fake.nef"));
        QFile whole(path("IMG_0001.dng"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        writeFile(path("cut.dng"), whole.read(whole.size() / 4));
        RAWConvertConfig config;
        for (const QString& file : {path("fake.nef"), path("cut.dng")}) {
            try {
                runWith(OperationType::of<RAWConvertOperation>(), {file}, &config);
                QFAIL("no error");
            } catch (const OperationError& e) {
                if (file.endsWith("nef")) QCOMPARE(e.userMessage(), QString("Couldn't read fake.nef."));
            }
        }
    }
};

QTEST_MAIN(TestImageHdrRaw)
#include "tst_image_hdr_raw.moc"
