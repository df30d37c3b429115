/*
 * Feeds small synthetic pictures to the colour adjustment, denoise and sharpen, and auto-enhance
 * operations and measures what comes back. Pixel checks call the operations' static functions on
 * images in memory. File checks save a picture, go through runOperation and reload the output,
 * while command-line tools set up or read the metadata, colour space and JPEG quality. The picture
 * builders return 8-bit levels, so the limits in the assertions are on a scale of 0 to 255. Files
 * share one temporary directory, so outputs of earlier runs can change the numbered names of later
 * ones.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ColorAdjustments.h"
#include "imageio/ImageIO.h"
#include "operations/image/AutoEnhanceOperation.h"
#include "operations/image/ColorAdjustOperation.h"
#include "operations/image/DenoiseSharpenOperation.h"

#include <QTemporaryDir>
#include <QtTest>

#include <cmath>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

// The output is trimmed because the tools may end it with a newline, which would break the exact
// comparisons.
QString tool(const QString& program, const QStringList& arguments) {
    return QString::fromUtf8(mustRun(program, arguments)).trimmed();
}

// The cast clips to 0..255 and drops fractions; the copy changes only the interpretation tag and
// converts no pixels.
VImage srgb(const VImage& image) {
    return image.cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// Light across, colour down, and a ripple: every tone and plenty of colour, evenly exposed.
VImage texture(int w, int h) {
    // xyz gives two bands, the column number in band 0 and the row number in band 1.
    VImage x = VImage::xyz(w, h);
    // Scaling by 255 / w fits the ramp to the width without clipping: at w = 64 the last column is
    // 63 * 255 / 64 = 251.
    VImage r = (x.extract_band(0) * (255.0 / w));
    VImage g = (x.extract_band(1) * (255.0 / h));
    VImage b = ((x.extract_band(0) + x.extract_band(1)) * 0.05).sin() * 100 + 128;
    return srgb(r.bandjoin(g).bandjoin(b));
}

// The number of entries in `colour` sets the number of bands, so {77} makes a single band that can
// be joined on as alpha and {118, 118, 118} makes a grey RGB picture.
VImage flat(int w, int h, std::vector<double> colour) {
    return srgb(VImage::black(w, h, VImage::option()->set("bands", int(colour.size()))) + colour);
}

// The suffix of `path` picks the file format.
void save(const VImage& image, const QString& path) {
    image.write_to_file(QFile::encodeName(path).constData());
}

// Random access lets one image be read repeatedly and in any order, as single-pixel reads and
// several statistics on the same image need.
VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

// Returns the largest gap over all pixels and bands. The cast changes the number type but not the
// scale, so 16-bit levels would not match 8-bit ones here.
double maxDifference(const VImage& a, const VImage& b) {
    return (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().max();
}

// Turns an 8-bit sRGB level into linear light with the standard sRGB curve, as doubling light is
// not doubling the level. Level 118 gives about 0.181.
double linear(double level) {
    const double c = level / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// -s3 prints the bare value and -n the raw number, so an orientation reads "6" and not a phrase. A
// tag that is absent gives an empty string.
QString exifTag(const QString& path, const QString& tag) {
    return tool("exiftool", {"-s3", "-n", "-a", "-" + tag, path});
}

// The 10 %–90 % rise of a step along row `y`, in pixels.
int riseWidth(const VImage& image, int y, int from, int to) {
    // `to` is excluded and only the first band is read. The first and last samples serve as the 0
    // % and 100 % levels, so they must differ, or the division below has a zero divisor.
    std::vector<double> row;
    for (int x = from; x < to; ++x) row.push_back(image.getpoint(x, y)[0]);
    const double lo = row.front(), hi = row.back();
    int first = -1, last = -1;
    for (int i = 0; i < int(row.size()); ++i) {
        const double t = (row[size_t(i)] - lo) / (hi - lo);
        // A clean step passes both limits at the same pixel and so measures 0. With one pixel
        // halfway up, `first` stops there and `last` one further on, which gives 1.
        if (first < 0 && t > 0.1) first = i;
        if (last < 0 && t >= 0.9) last = i;
    }
    return last - first;
}

}  // namespace

// The two tests that write clear.png each save their own picture before running, and their
// operations add different suffixes, so the outputs do not collide.
class TestImageAdjust : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test runs this before the test functions and skips them if a check here fails.
    void initTestCase() {
        ensureImageIO();
        QVERIFY(m_dir.isValid());
    }

    // ---- colour adjust

    void colourDefaultsLeaveLevels() {
        const VImage image = texture(64, 48);
        // Default settings must give back 8-bit input exactly, with no rounding difference
        // allowed.
        QCOMPARE(maxDifference(ColorAdjustOperation::apply(image, {}), image), 0.0);
        // 257 maps the 8-bit range onto the whole 16-bit one, as 255 * 257 = 65535. The result is
        // compared with the 8-bit picture, so it has to come back in 8-bit levels.
        const VImage deep = (image.cast(VIPS_FORMAT_USHORT) * 257)
                                .cast(VIPS_FORMAT_USHORT)
                                .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
        QVERIFY(maxDifference(ColorAdjustOperation::apply(deep, {}), image) <= 1.0);
        const VImage grey = image.colourspace(VIPS_INTERPRETATION_B_W);
        const VImage greyOut = ColorAdjustOperation::apply(grey, {});
        // The band count is checked first because vips would stretch a one-band image over three
        // bands in the subtraction below and hide a wrong count.
        QCOMPARE(greyOut.bands(), 1);
        QVERIFY(maxDifference(greyOut, grey) <= 1.0);
    }

    void colourCmykStaysCmyk() {
        // A CMYK JPEG (without a profile) goes through the adjustment in sRGB and back to CMYK
        // with its colours: the defaults change it by little, and it gains no profile.
        mustRun("convert", {"-size", "64x48", "gradient:red-blue", "-colorspace", "CMYK", path("cmyk.jpg")});
        ColorAdjustConfig config;
        const QString out =
            runOperation(OperationType::of<ColorAdjustOperation>(), {path("cmyk.jpg")}, &config)
                .outputs.first()
                .path();
        QCOMPARE(tool("identify", {"-format", "%[colorspace]", out}), QString("CMYK"));
        // An empty string means exiftool found no ICC profile description in the output.
        QCOMPARE(exifTag(out, "ICC_Profile:ProfileDescription"), QString());
        const VImage before = load(path("cmyk.jpg")).colourspace(VIPS_INTERPRETATION_sRGB);
        const VImage after = load(out).colourspace(VIPS_INTERPRETATION_sRGB);
        // Both files are brought to sRGB before they are compared. The measure is the root mean
        // square over pixels and bands, so a few pixels shifted by JPEG compression do not decide
        // the result.
        const VImage d = before.cast(VIPS_FORMAT_FLOAT) - after.cast(VIPS_FORMAT_FLOAT);
        QVERIFY2(std::sqrt((d * d).avg()) < 8.0, qPrintable(QString::number(std::sqrt((d * d).avg()))));
    }

    void colourControlsAndExposure() {
        const VImage image = texture(64, 48);
        ColorAdjustSettings s;
        s.saturation = 0;
        const VImage grey = ColorAdjustOperation::apply(image, s);
        // Equal red, green and blue in every pixel is what no saturation means; two pairs cover
        // all three bands.
        QCOMPARE(maxDifference(grey.extract_band(0), grey.extract_band(1)), 0.0);
        QCOMPARE(maxDifference(grey.extract_band(1), grey.extract_band(2)), 0.0);

        // EV +1 doubles the light of mid-grey.
        s = {};
        s.exposure = 1;
        // The ratio is taken in linear light: 118 is about 0.181, twice that is about 0.362, which
        // encodes back to about level 162.
        const double out = ColorAdjustOperation::apply(flat(4, 4, {118, 118, 118}), s).getpoint(1, 1)[0];
        QVERIFY2(std::abs(linear(out) / linear(118) - 2.0) < 0.03, qPrintable(QString::number(out)));

        // A picture taken to be bluer than daylight comes out warmer, and the other way round.
        s = {};
        s.temperature = 9500;
        // The input is neutral, so any gap between red and blue in the output comes from the
        // temperature setting.
        const auto warm = ColorAdjustOperation::apply(flat(4, 4, {128, 128, 128}), s).getpoint(1, 1);
        QVERIFY(warm[0] > warm[2] + 10);
        s.temperature = 3500;
        const auto cool = ColorAdjustOperation::apply(flat(4, 4, {128, 128, 128}), s).getpoint(1, 1);
        QVERIFY(cool[2] > cool[0] + 10);
        s = {};
        s.tint = 50;  // towards magenta: green drops
        const auto magenta = ColorAdjustOperation::apply(flat(4, 4, {128, 128, 128}), s).getpoint(1, 1);
        QVERIFY(magenta[1] < magenta[0] && magenta[1] < magenta[2]);
        // 6500 with no tint is the neutral setting, so the first matrix entry has to be 1 but for
        // rounding.
        QVERIFY(std::abs(whitePointMatrix(6500, 0)[0] - 1.0) < 1e-5);

        // Vibrance lifts a dull colour more than a vivid one.
        s = {};
        s.vibrance = 1;
        const auto dull = ColorAdjustOperation::apply(flat(2, 2, {110, 128, 140}), s).getpoint(0, 0);
        const auto vivid = ColorAdjustOperation::apply(flat(2, 2, {20, 200, 40}), s).getpoint(0, 0);
        // Each spread is divided by its spread before the change, 140 - 110 = 30 and 200 - 20 =
        // 180, so the two growth factors can be compared although the colours start far apart.
        QVERIFY((dull[2] - dull[0]) / 30.0 > (vivid[1] - vivid[0]) / 180.0);
    }

    void colourAdjustFiles() {
        // Alpha kept, the stored orientation and metadata kept, the profile of a P3 photo kept.
        const VImage rgba = texture(40, 30).bandjoin(flat(40, 30, {77}));
        save(rgba, path("clear.png"));
        // The pixels are converted to P3 as well, so the profile stored in the JPEG describes them
        // correctly.
        save(texture(60, 40).icc_transform("p3", VImage::option()->set("input_profile", "srgb")),
             path("p3.jpg"));
        // The tags are written after the save, straight into the finished file.
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", "-M", "set Exif.GPSInfo.GPSLatitudeRef N",
                          path("p3.jpg")});
        ColorAdjustConfig config;
        config.brightness = 0.1;
        QString status;
        const OperationResult result =
            runOperation(OperationType::of<ColorAdjustOperation>(), {path("clear.png"), path("p3.jpg")},
                         &config, {}, &status);
        QCOMPARE(result.outputs.size(), 2);
        QStringList names{result.outputs[0].path(), result.outputs[1].path()};
        // Sorting makes the checks independent of the order of the outputs: "clear" comes before
        // "p3".
        names.sort();
        const QString png = names[0], jpeg = names[1];
        QCOMPARE(QFileInfo(png).fileName(), QString("clear (adjusted).png"));
        const VImage out = load(png);
        QCOMPARE(out.bands(), 4);
        QCOMPARE(maxDifference(out.extract_band(3), rgba.extract_band(3)), 0.0);
        QVERIFY(out.extract_band(0).avg() > rgba.extract_band(0).avg() + 20);
        QCOMPARE(exifTag(jpeg, "Orientation"), QString("6"));
        QCOMPARE(exifTag(jpeg, "GPSLatitudeRef"), QString("N"));
        QVERIFY(exifTag(jpeg, "ProfileDescription").contains("P3"));
        // The stored picture is 60 wide and 40 high. A width of 60 together with orientation 6
        // shows that the pixels were not turned; turning them and keeping the tag would rotate the
        // picture twice.
        QCOMPARE(load(jpeg).width(), 60);
        QCOMPARE(tool("identify", {"-format", "%Q", jpeg}), QString("90"));

        // The first output is still in the directory, so a second run on the same input has to
        // number its name and not overwrite it.
        const OperationResult again =
            runOperation(OperationType::of<ColorAdjustOperation>(), {path("clear.png")}, &config);
        QCOMPARE(QFileInfo(again.outputs[0].path()).fileName(), QString("clear (adjusted) (1).png"));

        // The preview renders the very chain the run applies.
        const VImage thumb = texture(30, 20);
        QCOMPARE(maxDifference(config.previewTransform()(thumb),
                               ColorAdjustOperation::apply(thumb, config.settings())),
                 0.0);
        // Guards the comparison above, which would also pass if both sides did nothing. The
        // brightness of 0.1 is still set.
        QVERIFY(maxDifference(config.previewTransform()(thumb), thumb) > 10);

        // With the brightness from before, reset now has two changed values to undo.
        config.tint = 5;
        config.reset();
        const ColorAdjustSettings s = config.settings();
        // Neutral is 1 for contrast and saturation, 6500 for temperature and 0 for the others.
        QVERIFY(s.brightness == 0 && s.contrast == 1 && s.saturation == 1 && s.exposure == 0 &&
                s.vibrance == 0 && s.temperature == 6500 && s.tint == 0);
    }

    // ---- denoise and sharpen

    void denoiseSmoothsNoiseKeepsEdges() {
        // Flat grey with noise of σ 10 on the left, a clean step on the right.
        const VImage noise = VImage::gaussnoise(
            200, 100, VImage::option()->set("sigma", 10.0)->set("mean", 128.0)->set("seed", 7));
        const VImage x = VImage::xyz(200, 100).extract_band(0);
        // Columns 100 to 149 are at 60 and those from 150 on at 190, so the edge lies between x =
        // 149 and x = 150.
        const VImage step = (x < 150).ifthenelse(60.0, 190.0);
        const VImage grey = (x < 100).ifthenelse(noise, step);
        const VImage image = srgb(grey.bandjoin(grey).bandjoin(grey));
        const VImage out = DenoiseSharpenOperation::apply(image, 1.0, 0.0);
        // The sample covers 10 to 89 both ways, clear of the picture's border and of the seam at x
        // = 100, so the deviation measures noise alone.
        const double before = image.extract_area(10, 10, 80, 80).extract_band(0).deviate();
        const double after = out.extract_area(10, 10, 80, 80).extract_band(0).deviate();
        QVERIFY2(after <= 0.6 * before, qPrintable(QString("%1 -> %2").arg(before).arg(after)));
        // The input's step measures 0, so the output's must too: the first pixel above 10 % must
        // already have reached 90 %.
        QVERIFY(riseWidth(out, 50, 130, 170) <= riseWidth(image, 50, 130, 170));
        // Sharpening alone keeps the size and steepens nothing into a wider ramp either.
        const VImage sharp = DenoiseSharpenOperation::apply(image, 0.0, 0.4);
        QCOMPARE(sharp.width(), 200);
        QVERIFY(riseWidth(sharp, 50, 130, 170) <= riseWidth(image, 50, 130, 170));
        // 149 is the last dark column. A sharpening that did nothing would leave it at 60 and
        // still pass the width checks.
        QVERIFY(sharp.getpoint(149, 50)[0] < 60);  // the unsharp mask's undershoot
    }

    void denoiseFile() {
        save(texture(50, 40), path("photo.jpg"));
        DenoiseSharpenConfig config;  // sharpen 0.4 only
        QString status;
        const OperationResult result = runOperation(OperationType::of<DenoiseSharpenOperation>(),
                                                    {path("photo.jpg")}, &config, {}, &status);
        QCOMPARE(QFileInfo(result.outputs[0].path()).fileName(), QString("photo (sharpened).jpg"));
        // With a single input the status names the file.
        QCOMPARE(status, QString("Processed photo.jpg"));
        QCOMPARE(load(result.outputs[0].path()).width(), 50);
    }

    // ---- auto-enhance

    void autoEnhanceLeavesGoodPhotosAndLiftsDarkOnes() {
        const VImage good = texture(300, 200);
        // An empty chain means the analysis found nothing to correct.
        const auto chain = AutoEnhanceOperation::analyse(good);
        QVERIFY(chain.isEmpty());
        save(good, path("good.png"));
        // Scaling to 0.4 brings the brightest level down to about 101.
        const VImage dark = srgb(good.cast(VIPS_FORMAT_FLOAT) * 0.4);
        save(dark, path("dark.png"));
        const OperationResult result = runOperation(OperationType::of<AutoEnhanceOperation>(),
                                                    {path("good.png"), path("dark.png")}, nullptr);
        // The good picture gets an output as well, although its chain is empty.
        QCOMPARE(result.outputs.size(), 2);
        QStringList names{result.outputs[0].path(), result.outputs[1].path()};
        names.sort();  // dark, good
        QCOMPARE(QFileInfo(names[1]).fileName(), QString("good (enhanced).png"));
        const VImage goodOut = load(names[1]);
        // The colour difference is taken in Lab, the space dE00 works in, and averaged over the
        // picture.
        const double dE = goodOut.colourspace(VIPS_INTERPRETATION_LAB)
                              .dE00(good.colourspace(VIPS_INTERPRETATION_LAB))
                              .avg();
        QVERIFY2(dE < 2.0, qPrintable(QString::number(dE)));

        const auto p99 = [](const VImage& image) {
            // The level that 99 % of the grey pixels do not exceed stands for the highlights, so a
            // few stray bright pixels do not count.
            return double(image.colourspace(VIPS_INTERPRETATION_B_W).percent(99));
        };
        const VImage darkOut = load(names[0]);
        QVERIFY2(p99(darkOut) >= 1.3 * p99(dark),
                 qPrintable(QString("%1 -> %2").arg(p99(dark)).arg(p99(darkOut))));
    }

    void autoEnhanceKeepsOrientationAndAlpha() {
        // Halving the levels makes the photo dark, like the one the test above expects to be
        // lifted.
        save(srgb(texture(60, 40).cast(VIPS_FORMAT_FLOAT) * 0.5), path("side.jpg"));
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", "-M", "set Exif.GPSInfo.GPSLatitudeRef S",
                          path("side.jpg")});
        save(texture(30, 30).bandjoin(flat(30, 30, {0})), path("clear.png"));
        const OperationResult result = runOperation(OperationType::of<AutoEnhanceOperation>(),
                                                    {path("side.jpg"), path("clear.png")}, nullptr);
        QCOMPARE(result.outputs.size(), 2);
        QStringList names{result.outputs[0].path(), result.outputs[1].path()};
        names.sort();  // clear, side
        QCOMPARE(exifTag(names[1], "Orientation"), QString("6"));
        QCOMPARE(exifTag(names[1], "GPSLatitudeRef"), QString("S"));
        QCOMPARE(load(names[1]).width(), 60);
        QCOMPARE(load(names[0]).bands(), 4);
        // Alpha was 0 throughout, so a maximum of 0 proves that no pixel became visible.
        QCOMPARE(load(names[0]).extract_band(3).max(), 0.0);
    }
};

// The class is declared in this source file, so the moc output has to be included below it.
QTEST_MAIN(TestImageAdjust)
#include "tst_image_adjust.moc"
