/*
 * Makes HDR, HEIC and RAW samples, by hand or with command-line tools, and runs the tone-mapping,
 * HEIC-to-JPEG and RAW operations on them. Results are judged from outside: identify reports
 * format, size and depth, exiftool the metadata, and libvips single pixel levels. Damaged inputs
 * must raise an OperationError, and for the HDR and HEIC ones the folder is also searched for
 * leftovers. The tests share one temporary folder and some reuse files made by earlier ones, so
 * they depend on running in the order of declaration.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/HDROperations.h"
#include "operations/image/RAWConvertOperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>
#include <functional>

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

// The -s3 option prints bare values and -n plain numbers. With -a duplicate tags are printed too,
// so a second Orientation in the file would break a comparison with "1".
QString exifTag(const QString& path, const QString& tag) {
    return tool("exiftool", {"-s3", "-n", "-a", "-" + tag, path});
}

// A 16-bit RGB PNG written by hand (the encoders here would not keep 16 bits for heif-enc):
// a ramp from black to full signal across.
void writeRamp16(const QString& path, int w, int h) {
    // Dividing by w - 1 puts full signal on the last column: for 256 columns the step is 257, and
    // 255 * 257 = 65535. The width must be at least 2.
    const VImage x = VImage::xyz(w, h).extract_band(0) * (65535.0 / (w - 1));
    // The RGB16 interpretation is what tells the libvips PNG writer to keep 16 bits per sample.
    const VImage ramp = x.bandjoin(x)
                            .bandjoin(x)
                            .cast(VIPS_FORMAT_USHORT)
                            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
    ramp.write_to_file(QFile::encodeName(path).constData());
}

// An uncompressed scanline OpenEXR file of 32-bit float RGB, written by hand: the encoders here
// clip to 1, and the point is light beyond white. `value` gives the linear level of a pixel.
QByteArray openExr(int w, int h, const std::function<float(int x, int y)>& value) {
    // Magic number, then version 2 with no flags set. The length is given because the zero bytes
    // would otherwise end the string early.
    QByteArray out("v/1\x01\x02\0\0\0", 8);
    // OpenEXR numbers are little-endian and these helpers copy the host's bytes unchanged, so they
    // need a little-endian machine.
    const auto i32 = [&](qint32 v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    const auto f32 = [&](float v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    // Writes only the head of an attribute: name, type and size. The caller must append exactly
    // `size` bytes next, or a reader loses its place in the header.
    const auto attribute = [&](const char* name, const char* type, qint32 size) {
        out.append(name).append('\0').append(type).append('\0');
        i32(size);
    };
    // Each channel entry takes 18 bytes: a one-letter name with its zero (2) and four 4-byte
    // fields (16). The last byte is the zero that ends the list.
    attribute("channels", "chlist", 3 * 18 + 1);
    // The format wants channels in alphabetical order, and the pixel data follows the same order.
    for (const char* channel : {"B", "G", "R"}) {
        out.append(channel).append('\0');
        i32(2);  // float
        i32(0);  // linear flag and reserved bytes
        // Horizontal and vertical sampling: 1 and 1 store a value for every pixel.
        i32(1);
        i32(1);
    }
    out.append('\0');
    // The single byte that follows is 0, no compression, which makes every scanline a block of its
    // own with a size known beforehand.
    attribute("compression", "compression", 1);
    out.append('\0');
    for (const char* window : {"dataWindow", "displayWindow"}) {
        attribute(window, "box2i", 16);
        // Window corners are inclusive, so a picture 64 wide runs from 0 to 63.
        i32(0), i32(0), i32(w - 1), i32(h - 1);
    }
    attribute("lineOrder", "lineOrder", 1);
    out.append('\0');
    attribute("pixelAspectRatio", "float", 4);
    f32(1);
    attribute("screenWindowCenter", "v2f", 8);
    f32(0), f32(0);
    attribute("screenWindowWidth", "float", 4);
    f32(1);
    // An empty attribute name ends the header.
    out.append('\0');
    // A block is its row number and byte count (8 bytes) followed by the samples: 8 + 64 * 12 =
    // 776 bytes for a width of 64.
    const qint64 line = 8 + qint64(w) * 3 * 4;
    // The blocks start after a table of one 8-byte offset per row. This must be worked out before
    // the table is appended, while out.size() is still the length of the header.
    const qint64 first = out.size() + qint64(h) * 8;
    for (int y = 0; y < h; ++y) {
        const qint64 offset = first + y * line;
        out.append(reinterpret_cast<const char*>(&offset), 8);
    }
    for (int y = 0; y < h; ++y) {
        i32(y);
        i32(w * 3 * 4);
        // Within a row the samples aren't interleaved: all of one channel comes first, then all of
        // the next. The three channels get the same value, which makes the picture grey.
        for (int c = 0; c < 3; ++c)
            for (int x = 0; x < w; ++x) f32(value(x, y));
    }
    return out;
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
        // Steps from 0.81 to about 3.91; the peak itself is checked above. The comparison is
        // strict, so a curve that flattens out before the peak fails.
        for (double m = 0.81; m <= 4.0; m += 0.1) {  // rising all the way to the peak
            const double v = HDRToSDROperation::toneCurve(m, 4.0);
            QVERIFY(v > last && v <= 1.0);
            last = v;
        }
    }

    void pqHeicBecomesSdrJpeg() {
        writeRamp16(path("ramp.png"), 256, 16);
        // The codes are those of the video standards: 9 is BT.2020, for matrix and primaries
        // alike, and 16 is the PQ transfer curve. The ramp is thus tagged as HDR without any
        // change to its numbers.
        mustRun("heif-enc",
                {"-b", "10", "--matrix_coefficients", "9", "--colour_primaries", "9",
                 "--transfer_characteristic", "16", "-q", "95", "-o", path("hdr.heic"), path("ramp.png")});
        mustRun("exiftool",
                {"-q", "-overwrite_original", "-GPSLatitude=10", "-GPSLatitudeRef=N", path("hdr.heic")});
        QString status;
        const OperationResult result =
            runOperation(OperationType::of<HDRToSDROperation>(), {path("hdr.heic")}, nullptr, {}, &status);
        QCOMPARE(result.outputs.size(), 1);
        const QString out = result.outputs.first().path();
        QCOMPARE(QFileInfo(out).fileName(), QString("hdr (sdr).jpg"));
        QCOMPARE(status, QString("Tone-mapped hdr.heic"));
        QCOMPARE(tool("identify", {"-format", "%m %z %[colorspace] %Q", out}), QString("JPEG 8 sRGB 90"));
        // The brightest tenth of the ramp still climbs: highlights are not one flat white.
        const VImage sdr = load(out).extract_band(1);
        std::vector<double> row;
        // Takes columns 200, 208 and so on up to 248 from the middle row, seven samples in all.
        for (int x = 200; x < 256; x += 8) row.push_back(sdr.getpoint(x, 8)[0]);
        QVERIFY2(row.back() - row.front() >= 8, qPrintable(QString::number(row.back() - row.front())));
        // The last sample but one is column 240. Only the one after it may already have reached
        // 255.
        QVERIFY(row[row.size() - 2] < 255);
    }

    // Scene-linear files of light up to 3.15 times white: each becomes an 8-bit sRGB PNG whose
    // mid-tones keep their level and whose highlights still climb to the end of the ramp.
    void hdrFilesToneMapped() {
        // A step of 0.05 per pixel makes columns easy to turn into light: column 10 is 0.5, column
        // 20 is white, column 40 is twice white and column 63 is 3.15.
        const auto level = [](int x, int) { return float(x) * 0.05f; };
        writeFile(path("scene.exr"), openExr(64, 8, level));
        VImage x = VImage::xyz(64, 8).extract_band(0) * 0.05;
        // The same ramp for the Radiance file. The scRGB interpretation marks the floats as linear
        // light, so values above 1 keep their meaning when saved.
        x.bandjoin(x)
            .bandjoin(x)
            .cast(VIPS_FORMAT_FLOAT)
            .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_scRGB))
            .write_to_file(QFile::encodeName(path("sky.hdr")).constData());
        for (const QString name : {"scene.exr", "sky.hdr"}) {
            QString status;
            const OperationResult result =
                runOperation(OperationType::of<HDRToSDROperation>(), {path(name)}, nullptr, {}, &status);
            QCOMPARE(result.outputs.size(), 1);
            const QString out = result.outputs.first().path();
            // These two formats come out as PNG, whereas the HEIC above became a JPEG.
            QCOMPARE(QFileInfo(out).fileName(), QFileInfo(name).completeBaseName() + " (sdr).png");
            QCOMPARE(status, "Tone-mapped " + name);
            QCOMPARE(tool("identify", {"-format", "%m %wx%h %z", out}), QString("PNG 64x8 8"));
            const VImage sdr = load(out).extract_band(1);
            // Linear 0.5 is sRGB 188 (Radiance keeps 8 bits of mantissa).
            QVERIFY2(std::abs(sdr.getpoint(10, 4)[0] - 188) <= 2, qPrintable(name));
            // Light from 0.8 to 1.6 times white keeps climbing; twice white is still below 255.
            double last = 0;
            for (int at = 16; at <= 32; at += 4) {
                const double v = sdr.getpoint(at, 4)[0];
                QVERIFY2(v > last, qPrintable(QString("%1 at %2: %3").arg(name).arg(at).arg(v)));
                last = v;
            }
            QVERIFY(sdr.getpoint(40, 4)[0] < 255);
        }
    }

    // Cut, garbled and vast-header files of both formats fail as themselves, with nothing written.
    void hostileHdrFiles_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        // One valid small file is the base for the EXR rows, so each row is wrong only in the way
        // its tag says.
        const QByteArray exr = openExr(64, 8, [](int x, int) { return float(x); });
        // The box lies 21 bytes after the start of its name: "dataWindow" with its zero (11),
        // "box2i" with its zero (6) and the size (4).
        const qsizetype window = exr.indexOf("dataWindow") + 21;
        const auto withWindow = [&](qint32 x0, qint32 y0, qint32 x1, qint32 y1) {
            QByteArray changed = exr;
            const qint32 box[] = {x0, y0, x1, y1};
            // Sixteen bytes replace sixteen, so the rest of the file stays in place and the offset
            // table still points at the rows.
            changed.replace(window, 16, QByteArray(reinterpret_cast<const char*>(box), 16));
            return changed;
        };
        QByteArray garbled = exr;
        // Overwrites every seventh byte from inside the compression attribute to the end, leaving
        // the magic number and channel list whole so that the file still passes for an EXR. The
        // values depend only on the position, so each run tests the same damage.
        for (qsizetype i = window - 40; i < garbled.size(); i += 7) garbled[i] = char(i * 37);
        const QByteArray header = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n";
        QByteArray rgbe;
        // Plain four-byte pixels, 64 * 8 * 4 = 2048 bytes. The cut row below keeps 900 of them,
        // which ends inside the fourth row of 256 bytes.
        for (int i = 0; i < 64 * 8; ++i) rgbe.append("\x80\x80\x80\x81", 4);
        // Header and offset table take 377 of the 6585 bytes. Two thirds is 4390, so the cut falls
        // inside the sixth scanline and the header still reads well.
        QTest::newRow("exr cut") << "cut.exr" << exr.left(exr.size() * 2 / 3) << "Couldn't read cut.exr.";
        QTest::newRow("exr garbled") << "garbled.exr" << garbled << "Couldn't read garbled.exr.";
        // From 0 to -5 the width would be -5 - 0 + 1 = -4.
        QTest::newRow("exr inverted window")
            << "inverted.exr" << withWindow(0, 0, -5, 7) << "Couldn't read inverted.exr.";
        // The width here is 2147483600 + 2147483647 + 1 = 4294967248, which doesn't fit 32 bits
        // signed and would wrap to -48.
        QTest::newRow("exr window past 2^31")
            << "wide.exr" << withWindow(-2147483647, 0, 2147483600, 7) << "Couldn't read wide.exr.";
        // Only the header claims 100000 × 100000 pixels; the data is still that of 64 × 8. The EXR
        // is expected to fail as unreadable, while the Radiance file of the same size below gets
        // the message about megapixels.
        QTest::newRow("exr of 10 gigapixels")
            << "vast.exr" << withWindow(0, 0, 99999, 99999) << "Couldn't read vast.exr.";
        QTest::newRow("hdr cut") << "cut.hdr" << header + "-Y 8 +X 64\n" + rgbe.left(900)
                                 << "Couldn't read cut.hdr.";
        QTest::newRow("hdr of 10 gigapixels")
            << "vast.hdr" << header + "-Y 100000 +X 100000\n" + rgbe
            << "Zintu can't run this on these files. vast.hdr is too large to process (10000 megapixels).";
        // Four mebibytes without a line break: the blank line that closes a Radiance header never
        // comes.
        QTest::newRow("hdr header without end")
            << "endless.hdr"
            << "#?RADIANCE\n" + QByteArray(4 << 20, 'X') << "Couldn't read endless.hdr.";
        QTest::newRow("hdr negative size")
            << "negative.hdr" << header + "-Y -8 +X 64\n" + rgbe << "Couldn't read negative.hdr.";
    }
    void hostileHdrFiles() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        // A folder of its own, because the check at the end looks for any name with "(sdr)" and
        // the earlier tests leave such files in the main one.
        QDir(m_dir.path()).mkpath("hostile");
        const QString file = path("hostile/" + name);
        writeFile(file, bytes);
        try {
            runOperation(OperationType::of<HDRToSDROperation>(), {file});
            // QFAIL returns from the test and isn't caught below, so a run that wrongly succeeds
            // is reported as such.
            QFAIL("no error");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), message);
        }
        QCOMPARE(QDir(m_dir.path() + "/hostile").entryList({"* (sdr)*"}).size(), 0);
    }

    void heicToJpegUprightWithGps() {
        // The picture is wider than high, so a turn would show. The JPEG is tagged orientation 6,
        // yet the output is expected to keep 60 × 40 and to carry orientation 1.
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
            runOperation(OperationType::of<HEICToJPGOperation>(), {path("IMG_1.heic")}, nullptr, {}, &status);
        // The second run on the same input must not overwrite the first result, so its name gets a
        // number.
        const OperationResult second =
            runOperation(OperationType::of<HEICToJPGOperation>(), {path("IMG_1.heic")});
        const QString out = first.outputs.first().path();
        QCOMPARE(QFileInfo(out).fileName(), QString("IMG_1 (jpg).jpg"));
        QCOMPARE(QFileInfo(second.outputs.first().path()).fileName(), QString("IMG_1 (jpg) (1).jpg"));
        QCOMPARE(status, QString("Converted IMG_1.heic"));
        QCOMPARE(tool("identify", {"-format", "%m %wx%h %Q", out}), QString("JPEG 60x40 85"));
        QCOMPARE(exifTag(out, "Orientation"), QString("1"));
        QVERIFY(exifTag(out, "GPSLatitude").startsWith("52.5"));
    }

    void brokenHeifFails() {
        // Needs IMG_1.heic from the test before; run alone, this test stops at the open.
        QFile whole(path("IMG_1.heic"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        QByteArray bytes = whole.readAll();
        bytes[40] = char(0xFF);  // a box length from the meta box on, now absurd
        bytes[41] = char(0xFF);
        writeFile(path("broken.heic"), bytes);
        writeFile(path("cut.heic"), bytes.left(bytes.size() / 3));
        // One file alone: its failure is the run's.
        for (const QString& file : {path("broken.heic"), path("cut.heic")}) {
            // Both operations read HEIC, so each damaged file goes through both, and the error
            // must be a read failure rather than some later stage's.
            for (const OperationType* type :
                 {&OperationType::of<HEICToJPGOperation>(), &OperationType::of<HDRToSDROperation>()}) {
                try {
                    runOperation(*type, {file});
                    QFAIL("no error");
                } catch (const OperationError& e) {
                    QCOMPARE(e.kind(), OperationError::Kind::readFailed);
                }
            }
        }
        // Outputs put a bracketed suffix after the stem, so these patterns match a result but not
        // the inputs broken.heic and cut.heic.
        QCOMPARE(QDir(m_dir.path()).entryList({"broken (*", "cut (*"}).size(), 0);
    }

    // ---- RAW

    void rawDevelopsLikeDcrawEmu() {
        // A tiny DNG: 16-bit Bayer data with the tags a raw developer needs.
        const QString dng = path("IMG_0001.dng");
        // Single-band noise stands in for sensor data. Its content doesn't matter, since only
        // size, depth, quality and metadata are compared later.
        VImage::gaussnoise(64, 48, VImage::option()->set("mean", 2000.0)->set("sigma", 300.0))
            .cast(VIPS_FORMAT_USHORT)
            .write_to_file(QFile::encodeName(path("bayer.tif")).constData());
        // DNG is built on TIFF, so a renamed TIFF becomes one once the tags are added.
        QFile::copy(path("bayer.tif"), dng);
        // A # after a tag name writes the number as it stands. Photometric 32803 declares colour
        // filter data, and the 2 × 2 pattern 0 1 1 2 means red, green, green, blue.
        mustRun("exiftool",
                {"-q", "-overwrite_original", "-DNGVersion=1.4.0.0", "-UniqueCameraModel=Zintu Test",
                 "-ColorMatrix1=1 0 0 0 1 0 0 0 1", "-IFD0:CalibrationIlluminant1#=21",
                 "-AsShotNeutral=0.5 1 0.6", "-IFD0:PhotometricInterpretation#=32803",
                 "-IFD0:CFARepeatPatternDim=2 2", "-IFD0:CFAPattern2=0 1 1 2", "-Make=Zintu", "-Model=T1",
                 "-GPSLatitude=10", "-GPSLatitudeRef=N", "-ExposureTime=1/60", dng});
        // LibRaw's own sample program supplies the expected size, as a raw developer may not
        // return the 64 × 48 of the sensor data. Here -w uses the camera's white balance and -o 1
        // asks for sRGB.
        mustRun("dcraw_emu", {"-w", "-o", "1", dng});
        const QString reference = tool("identify", {"-format", "%wx%h", dng + ".ppm"});

        RAWConvertConfig config;
        QString status;
        const OperationResult result =
            runOperation(OperationType::of<RAWConvertOperation>(), {dng}, &config, {}, &status);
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

        // The same config is reused with only the target changed. TIFF output must keep 16 bits
        // per sample.
        config.setTargetRaw("TIFF");
        const QString tiff =
            runOperation(OperationType::of<RAWConvertOperation>(), {dng}, &config).outputs.first().path();
        QCOMPARE(QFileInfo(tiff).fileName(), QString("IMG_0001 (developed).tiff"));
        QCOMPARE(tool("identify", {"-format", "%wx%h %z", tiff}), reference + " 16");
    }

    void rawRefusals() {
        QVERIFY(!OperationType::of<RAWConvertOperation>().canRun(
            inputsFor({makeRealFile(m_dir.path(), "pic.jpg")})));
        writeFile(path("IMG_0002.CR3"), "token");
        // The file holds nothing but a word, and canRun must still accept it: content is judged
        // only when the operation runs. One JPEG beside it is enough to refuse the whole
        // selection.
        QVERIFY(OperationType::of<RAWConvertOperation>().canRun(inputsFor({path("IMG_0002.CR3")})));
        QVERIFY(!OperationType::of<RAWConvertOperation>().canRun(
            inputsFor({path("IMG_0002.CR3"), path("pic.jpg")})));

        // A JPEG under a RAW name, and a cut-off DNG: each fails clearly.
        QFile::copy(path("pic.jpg"), path("fake.nef"));
        // The DNG comes from the test before, so this one can't run on its own.
        QFile whole(path("IMG_0001.dng"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        writeFile(path("cut.dng"), whole.read(whole.size() / 4));
        RAWConvertConfig config;
        for (const QString& file : {path("fake.nef"), path("cut.dng")}) {
            try {
                runOperation(OperationType::of<RAWConvertOperation>(), {file}, &config);
                QFAIL("no error");
            } catch (const OperationError& e) {
                // The message is pinned only for the fake NEF. For the cut DNG any OperationError
                // will do, but another exception type would escape the catch and fail the test.
                if (file.endsWith("nef")) QCOMPARE(e.userMessage(), QString("Couldn't read fake.nef."));
            }
        }
    }
};

QTEST_MAIN(TestImageHdrRaw)
#include "tst_image_hdr_raw.moc"
