/*
 * Checks the ICO encoder byte by byte, the square cropping and scaling behind the icons, and the
 * two operations that write whole icon folders. Inputs are pictures of flat colour, so a wrong
 * crop, a missed rotation or a mixed-up input shows in a single pixel. The operations run in a
 * shared temporary folder, and the tests then list the folders written, count the frames with
 * identify and read the JSON back. Tests that depend on free or taken names work in subfolders of
 * their own.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/AppIconSetOperation.h"
#include "operations/image/FaviconSetOperation.h"
#include "operations/image/IconRendering.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

// Adding the three numbers to a black picture sets one level per band. The sum is no longer 8-bit,
// hence the cast back, and the sRGB tag makes savers treat it as ordinary colour. The vector must
// have three values.
VImage solid(int w, int h, std::vector<double> rgb) {
    return (VImage::black(w, h, VImage::option()->set("bands", 3)) + rgb)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void save(const VImage& image, const QString& path) {
    image.write_to_file(QFile::encodeName(path).constData());
}

VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    // Throws because QVERIFY can't be used here: it leaves with a plain return, which a function
    // with a result doesn't allow.
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

// "16x16" for every frame identify finds in a file, in order.
QStringList frameSizes(const QString& path) {
    // One line is printed per frame, so an ICO of three pictures gives three entries. Skipping
    // empty parts drops the piece after the last line break.
    return QString::fromUtf8(mustRun("identify", {"-format", "%wx%h\n", path}))
        .split('\n', Qt::SkipEmptyParts);
}

QVector<double> pixel(const VImage& image, int x, int y) {
    const std::vector<double> p = image.getpoint(x, y);
    return QVector<double>(p.begin(), p.end());
}

// Compares only as many bands as `b` has, so three numbers leave the alpha of a four-band pixel
// unchecked. `a` must have at least that many. The tolerance is in levels per band.
bool near(const QVector<double>& a, std::vector<double> b, double tolerance = 8) {
    for (size_t i = 0; i < b.size(); ++i)
        if (std::abs(a[qsizetype(i)] - b[i]) > tolerance) return false;
    return true;
}

}  // namespace

class TestImageIcons : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    QString folder(const QString& name) {
        const QString p = path(name);
        QDir().mkpath(p);
        return p;
    }

private Q_SLOTS:
    void initTestCase() {
        ensureImageIO();
        QVERIFY(m_dir.isValid());
    }

    void icoLayout() {
        // An empty list still gives the 6-byte header, with a count of 0.
        QCOMPARE(encodeICO({}), QByteArray("\0\0\1\0\0\0", 6));

        const QList<IcoEntry> entries{{16, "aaaa"}, {32, "bbbbbb"}, {48, "c"}};
        const QByteArray ico = encodeICO(entries);
        // A header of 6 bytes, 16 for each of three entries and 4 + 6 + 1 bytes of data make 65.
        QCOMPARE(ico.size(), 6 + 3 * 16 + 11);
        QCOMPARE(ico.left(6), QByteArray("\0\0\1\0\3\0", 6));
        // The first entry: width and height 16, one plane, 32 bits per pixel, 4 bytes of data,
        // starting right after the directory at 6 + 3 * 16 = 54, or 0x36.
        QCOMPARE(ico.mid(6, 16), QByteArray("\x10\x10\0\0\1\0\x20\0\4\0\0\0\x36\0\0\0", 16));  // at 54
        // Entries start at 6, 22 and 38, and the data offset sits 12 bytes into each. Every offset
        // is the one before plus that picture's length.
        QCOMPARE(ico.mid(22 + 12, 4), QByteArray("\x3a\0\0\0", 4));                            // 54 + 4
        QCOMPARE(ico.mid(38 + 12, 4), QByteArray("\x40\0\0\0", 4));                            // 58 + 6
        QCOMPARE(ico.mid(54), QByteArray("aaaabbbbbbc"));

        // 256 is stored as 0; 255 as itself.
        const QByteArray large = encodeICO({{256, "x"}, {255, "y"}});
        // Width and height have one byte each, so 255 is the largest side that can be stored
        // directly.
        QCOMPARE(large.mid(6, 2), QByteArray("\0\0", 2));
        QCOMPARE(large.mid(22, 2), QByteArray("\xff\xff", 2));
    }

    void faviconSet() {
        // 400 × 300 with 50-pixel red borders left and right: the centred square is all blue.
        const QString photo = path("photo.png");
        // Blue covers columns 50 to 349. The centred 300-pixel square starts at (400 - 300) / 2 =
        // 50, so a crop even one pixel off would take in red.
        save(solid(400, 300, {255, 0, 0}).insert(solid(300, 300, {0, 0, 255}), 50, 0), photo);
        QString status;
        const OperationResult result = runOperation<FaviconSetOperation>({photo}, nullptr, {}, &status);
        QVERIFY(result.failures.isEmpty());
        QCOMPARE(result.outputs.size(), 1);
        const QString set = result.outputs.first().path();
        QCOMPARE(QFileInfo(set).fileName(), QString("photo (favicons)"));
        QCOMPARE(status, QString("Generated favicons for photo.png"));

        QStringList expected;
        for (int n : {16, 32, 48, 64, 96, 128, 192, 256, 512})
            expected << QString("favicon-%1x%1.png").arg(n);
        expected << "apple-touch-icon.png"
                 << "favicon.ico";
        // Hidden files are listed too, so a temporary file left behind in the set fails the
        // comparison.
        QStringList actual = QDir(set).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        QStringList sortedExpected = expected;
        sortedExpected.sort();
        actual.sort();
        QCOMPARE(actual, sortedExpected);

        // The size 180 stands for the touch icon, the one PNG whose name doesn't carry its size.
        for (int n : {16, 32, 48, 64, 96, 128, 192, 256, 512, 180}) {
            const QString file =
                n == 180 ? QString("apple-touch-icon.png") : QString("favicon-%1x%1.png").arg(n);
            QCOMPARE(frameSizes(QDir(set).filePath(file)), QStringList{QString("%1x%1").arg(n)});
            const VImage icon = load(QDir(set).filePath(file));
            // Four bands although the source has three: the icons carry alpha, and the pixels
            // below must be fully opaque.
            QCOMPARE(icon.bands(), 4);
            // No red from outside the square, even at the edges.
            QVERIFY(near(pixel(icon, 0, 0), {0, 0, 255, 255}));
            QVERIFY(near(pixel(icon, n - 1, n / 2), {0, 0, 255, 255}));
        }
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(frameSizes(QDir(set).filePath("favicon.ico")), (QStringList{"16x16", "32x32", "48x48"}));
    }

    void squareGeometry() {
        // Stored 40 × 20, red left and blue right, tagged orientation 6: upright it is red above blue.
        const QString side = path("side.jpg");
        save(solid(40, 20, {255, 0, 0}).insert(solid(20, 20, {0, 0, 255}), 20, 0), side);
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", side});
        const VImage upright = loadSquareIconImage(side);
        QCOMPARE(upright.width(), 20);
        QCOMPARE(upright.height(), 20);
        // Upright the picture is 20 × 40, and the centred square keeps rows 10 to 29, so red meets
        // blue at row 10 of the crop. Rows 2 and 17 stay clear of that seam, and the wide
        // tolerance allows for JPEG's colour blending.
        QVERIFY(near(pixel(upright, 10, 2), {255, 0, 0}, 40));
        QVERIFY(near(pixel(upright, 10, 17), {0, 0, 255}, 40));

        // The crop is made integral outwards; every rendering is still exactly N × N.
        save(solid(101, 100, {0, 128, 0}), path("wide.png"));
        // The centred square of side 100 would run from 0.5 to 100.5 across. Widened to whole
        // pixels it is 0 to 101, hence a width of 101.
        const VImage wide = loadSquareIconImage(path("wide.png"));
        QCOMPARE(wide.width(), 101);
        QCOMPARE(wide.height(), 100);
        for (int n : {16, 48, 100, 512}) {
            // Only the size is read, which libvips knows from the header. The string is a
            // temporary and libvips doesn't copy it, so reading pixels here would need a buffer
            // that outlives the image.
            const VImage icon = VImage::new_from_buffer(renderIconPNG(wide, n).toStdString(), "");
            QCOMPARE(icon.width(), n);
            QCOMPARE(icon.height(), n);
        }

        // 2 × 2 is scaled up; a side of 1 pixel is refused.
        save(solid(2, 2, {10, 20, 30}), path("tiny.png"));
        const VImage tiny = VImage::new_from_buffer(
            renderIconPNG(loadSquareIconImage(path("tiny.png")), 64).toStdString(), "");
        QCOMPARE(tiny.width(), 64);
        // The person is told why, by the picture's size.
        save(solid(1, 500, {10, 20, 30}), path("thin.png"));
        save(solid(1, 1, {10, 20, 30}), path("dot.png"));
        // The shorter side decides: 1 × 500 is refused just as 1 × 1 is. Both operations must give
        // the same error kind and the same words.
        for (const auto& [name, size] : {std::pair{"thin.png", "1 × 500"}, std::pair{"dot.png", "1 × 1"}}) {
            for (const auto& error : {failureOf<FaviconSetOperation>({path(name)}),
                                      failureOf<AppIconSetOperation>({path(name)})}) {
                QCOMPARE(error.kind(), OperationError::Kind::engineFailed);
                QCOMPARE(error.userMessage(),
                         QString(name) + " is too small to make icons from (" + size + " pixels).");
            }
        }
        // The refusal must come without an empty folder being left behind.
        QVERIFY(!QFileInfo::exists(path("thin (favicons)")));
        QVERIFY(!QFileInfo::exists(path("dot (favicons)")));
    }

    void setFoldersNeverShared() {
        // An existing folder and an existing plain file both count; same-stem inputs of one run
        // get folders of their own.
        const QString dir = folder("clash");
        save(solid(64, 64, {255, 0, 0}), dir + "/photo.png");
        save(solid(64, 64, {0, 0, 255}), dir + "/photo.jpg");
        // The plain name is taken by a folder and number 1 by a file, so the two inputs must get 2
        // and 3. The checks after the run make sure that the folder is still empty and the file
        // unchanged.
        QDir().mkdir(dir + "/photo (favicons)");
        writeFile(dir + "/photo (favicons) (1)", "taken");
        const OperationResult favicons =
            runOperation<FaviconSetOperation>({dir + "/photo.png", dir + "/photo.jpg"});
        QVERIFY(favicons.failures.isEmpty());
        QStringList names;
        for (const OutputFile& out : favicons.outputs) names << QFileInfo(out.path()).fileName();
        // Sorted because the test doesn't rely on the order in which outputs are reported.
        names.sort();
        QCOMPARE(names, (QStringList{"photo (favicons) (2)", "photo (favicons) (3)"}));
        QCOMPARE(QDir(dir + "/photo (favicons)").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
        QCOMPARE(readFile(dir + "/photo (favicons) (1)"), QByteArray("taken"));

        const OperationResult icons =
            runOperation<AppIconSetOperation>({dir + "/photo.png", dir + "/photo.jpg"});
        QVERIFY(icons.failures.isEmpty());
        // A later run must also avoid the folders of an earlier one. The number goes before the
        // extension, so every folder still ends in .appiconset.
        const OperationResult again = runOperation<AppIconSetOperation>({dir + "/photo.png"});
        names.clear();
        for (const OutputFile& out : icons.outputs + again.outputs) names << QFileInfo(out.path()).fileName();
        names.sort();
        QCOMPARE(names, (QStringList{"photo AppIcon (1).appiconset", "photo AppIcon (2).appiconset",
                                     "photo AppIcon.appiconset"}));
        // Each set is made from its own input.
        for (const OutputFile& out : icons.outputs) {
            const VImage icon = load(out.path() + "/AppIcon-16.png");
            const bool red = near(pixel(icon, 8, 8), {255, 0, 0, 255});
            const bool blue = near(pixel(icon, 8, 8), {0, 0, 255, 255});
            // True only if exactly one colour matches; a blend of the two inputs matches neither
            // and fails.
            QVERIFY(red != blue);
        }
    }

    void appIconSet() {
        const QString dir = folder("app");
        save(solid(300, 200, {0, 200, 0}), dir + "/logo.png");
        QString status;
        const OperationResult result =
            runOperation<AppIconSetOperation>({dir + "/logo.png"}, nullptr, {}, &status);
        QVERIFY(result.failures.isEmpty());
        const QString set = result.outputs.first().path();
        QCOMPARE(QFileInfo(set).fileName(), QString("logo AppIcon.appiconset"));
        QCOMPARE(status, QString("Generated AppIcon for logo.png"));

        const QList<int> sizes{16, 20,  29,  32,  40,  58,  60,  64,  80,
                               87, 120, 128, 152, 167, 180, 256, 512, 1024};
        QCOMPARE(AppIconSetOperation::pixelSizes(), sizes);
        QStringList pngs = QDir(set).entryList({"*.png"}, QDir::Files);
        QCOMPARE(pngs.size(), 18);
        for (int n : sizes)
            QCOMPARE(frameSizes(set + QString("/AppIcon-%1.png").arg(n)),
                     QStringList{QString("%1x%1").arg(n)});

        // Sorted keys and the layout of a sorted-key printer.
        const QString contents = set + "/Contents.json";
        // jq -S prints with sorted keys and its own indentation. The bytes are compared untrimmed,
        // so spacing and the final line break have to agree as well.
        QCOMPARE(mustRun("jq", {"-S", ".", contents}), readFile(contents));
        const QJsonObject root = QJsonDocument::fromJson(readFile(contents)).object();
        QCOMPARE(root["info"].toObject()["author"].toString(), QString("xcode"));
        QCOMPARE(root["info"].toObject()["version"].toInt(), 1);
        const QJsonArray images = root["images"].toArray();
        // There are 27 entries but 18 pictures, because entries of equal pixel size share a file:
        // rows 0, 9 and 12 below all name AppIcon-40.png.
        QCOMPARE(images.size(), 27);
        struct Row {
            int index;
            const char *idiom, *size, *scale, *file;
        };
        // The number in a file name is the point size times the scale: 20 * 2 = 40, 83.5 * 2 =
        // 167, 512 * 2 = 1024. The chosen indexes also pin the order of the device groups.
        for (const Row& row : {Row{0, "iphone", "20x20", "2x", "AppIcon-40.png"},
                               Row{9, "ipad", "20x20", "2x", "AppIcon-40.png"},
                               Row{12, "ipad", "40x40", "1x", "AppIcon-40.png"},
                               Row{15, "ipad", "83.5x83.5", "2x", "AppIcon-167.png"},
                               Row{16, "ios-marketing", "1024x1024", "1x", "AppIcon-1024.png"},
                               Row{26, "mac", "512x512", "2x", "AppIcon-1024.png"}}) {
            const QJsonObject image = images[row.index].toObject();
            // Comparing the whole key list rejects extra keys as well as absent ones; QJsonObject
            // returns its keys sorted.
            QCOMPARE(image.keys(), (QStringList{"filename", "idiom", "scale", "size"}));
            QCOMPARE(image["idiom"].toString(), QString(row.idiom));
            QCOMPARE(image["size"].toString(), QString(row.size));
            QCOMPARE(image["scale"].toString(), QString(row.scale));
            QCOMPARE(image["filename"].toString(), QString(row.file));
        }
        // Each entry must name a PNG that was really written to the folder.
        for (const QJsonValue& image : images)
            QVERIFY(pngs.contains(image.toObject()["filename"].toString()));
    }
};

QTEST_GUILESS_MAIN(TestImageIcons)
#include "tst_image_icons.moc"
