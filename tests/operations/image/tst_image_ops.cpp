/*
 * Runs the image operations in-process (combining into a PDF, stripping and editing metadata,
 * compressing) and judges their output with independent command line tools. Each test draws a
 * synthetic picture with libvips, saves it, plants metadata with exiftool or exiv2 where needed,
 * runs the operation, then reads the result back through other tools, file hashes or a pixel
 * comparison. Pure helpers such as the keyword parser and the size report are called directly. The
 * tests share one temporary directory, and order matters: the GIF made by stripOtherTypes is the
 * input that editMetadataKeepsPagesAndRefuses expects to be refused.
 */
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "operations/image/EditMetadataOperation.h"
#include "operations/image/ImageCompressOperation.h"
#include "operations/image/ImagesToPDFOperation.h"
#include "operations/image/StripMetadataOperation.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

// Trimming drops the newline that tools print last, so results compare with bare literals, and a
// tool that prints nothing compares equal to QString().
QString tool(const QString& program, const QStringList& arguments) {
    return QString::fromUtf8(mustRun(program, arguments)).trimmed();
}

// A picture with detail everywhere, so that colour and scaling mistakes show.
VImage texture(int w, int h) {
    // xyz() yields two bands holding each pixel's x and y. Red and green are ramps along them: at
    // w = 64 the last column gets 63 * 255 / 64, about 251. Blue swings around 128 by at most 100,
    // so it stays within 28 to 228 and the cast to 8 bits clips nothing.
    VImage x = VImage::xyz(w, h);
    VImage r = (x.extract_band(0) * (255.0 / w));
    VImage g = (x.extract_band(1) * (255.0 / h));
    VImage b = ((x.extract_band(0) + x.extract_band(1)) * 0.05).sin() * 100 + 128;
    // Bands joined from arithmetic are not tagged as colour. copy() changes only that tag, not the
    // pixels, so the savers take the three bands as sRGB.
    return r.bandjoin(g)
        .bandjoin(b)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The suffix of the path picks the format. The libvips call consumes the options object, so a
// caller passes a fresh one each time and does not delete it.
void save(const VImage& image, const QString& path, vips::VOption* options = nullptr) {
    image.write_to_file(QFile::encodeName(path).constData(), options);
}

// Random access lets a comparison read the pixels in any order; sequential access would only allow
// one pass from top to bottom.
VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

// Gives the largest difference over all pixels and bands, so 0.0 means identical pixels. abs() is
// essential: without it, differences of 0 and -3 would have a maximum of 0 and a darker picture
// would pass as equal.
double maxDifference(const VImage& a, const VImage& b) {
    return (a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT)).abs().max();
}

// -s3 prints bare values, -n keeps them numeric (orientation 6 rather than a phrase) and -a
// includes duplicates. A missing tag gives an empty string, which is how the tests check for
// removal.
QString exifTag(const QString& path, const QString& tag) {
    return tool("exiftool", {"-s3", "-n", "-a", "-" + tag, path});
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and feeds each one its rows from
// the slot of the same name ending in _data. File names in m_dir must not clash between tests,
// because QFile::copy refuses to replace an existing file.
class TestImageOps : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // A JPEG with orientation 6, GPS, camera and lens serials, IPTC and XMP.
    QString privatePhoto(const QString& name) {
        const QString file = path(name);
        save(texture(64, 48), file);
        // The # after Orientation writes the raw number instead of a phrase to be converted, and
        // -overwrite_original stops exiftool from leaving a backup copy beside the photo.
        mustRun("exiftool",
                {"-q", "-overwrite_original", "-Orientation#=6", "-Make=Zintu Camera", "-Model=Z1",
                 "-GPSLatitude=52.5", "-GPSLatitudeRef=N", "-GPSLongitude=13.4", "-GPSLongitudeRef=E",
                 "-SerialNumber=SN12345", "-LensSerialNumber=LS999", "-ExposureTime=1/250",
                 "-IPTC:Keywords=secret", "-XMP:Creator=Somebody", "-CameraSerialNumber=CS1", file});
        return file;
    }

private Q_SLOTS:
    void initTestCase() {
        // The tests build pictures with libvips straight away, so the setup comes first. If a
        // check in initTestCase fails, Qt Test runs none of the test functions.
        ensureImageIO();
        QVERIFY(m_dir.isValid());
    }

    // ---- images to PDF

    void imagesToPdfPagesAndEmbedding() {
        // c.png (RGBA, 72 dpi), an A4 scan at 300 dpi, a photo stored sideways, a HEIC.
        const VImage rgba = texture(40, 30).bandjoin(VImage::black(40, 30) + 128).cast(VIPS_FORMAT_UCHAR);
        // libvips counts resolution in pixels per millimetre, hence the division by 25.4. The
        // constant alpha of 128 makes the picture half transparent, so the PDF needs a separate
        // mask for it.
        save(rgba.copy(VImage::option()->set("xres", 72 / 25.4)->set("yres", 72 / 25.4)), path("c.png"));
        save(texture(2480, 3508).copy(VImage::option()->set("xres", 300 / 25.4)->set("yres", 300 / 25.4)),
             path("scan.jpg"));
        save(texture(60, 40), path("side.jpg"));
        // Only the tag changes; the stored pixels stay 60 wide and 40 high.
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", path("side.jpg")});
        save(texture(32, 32), path("b.png"));
        mustRun("heif-enc", {"-q", "80", "-o", path("b.heic"), path("b.png")});

        // The order of the inputs matters twice: it sets the page order checked below, and the
        // first file gives the PDF its name.
        const OperationResult result = runOperation<ImagesToPDFOperation>(
            {path("c.png"), path("scan.jpg"), path("side.jpg"), path("b.heic")});
        QCOMPARE(result.outputs.size(), 1);
        const QString pdf = result.outputs.first().path();
        QCOMPARE(QFileInfo(pdf).fileName(), QString("c (pdf).pdf"));
        QCOMPARE(result.summary.value(), QString("Combined 4 images into c (pdf).pdf."));
        mustRun("qpdf", {"--check", pdf});
        QCOMPARE(tool("qpdf", {"--show-npages", pdf}), QString("4"));

        // With a page range pdfinfo prints a numbered size and rotation line for each page, which
        // the patterns below rely on.
        const QString info = tool("pdfinfo", {"-f", "1", "-l", "4", pdf});
        // 72 dpi is 2835 px/m in the PNG: a hair over 72.
        QVERIFY2(info.contains(QRegularExpression("Page +1 size: +39.99[0-9]* x 29.99[0-9]* pts")),
                 qPrintable(info));
        // The scan's resolution sets the page size: 2480 * 72 / 300 = 595.2 and 3508 * 72 / 300 =
        // 841.92 points.
        QVERIFY2(info.contains(QRegularExpression("Page +2 size: +595.2 x 841.92 pts")), qPrintable(info));
        // Orientation 6 asks for a quarter turn clockwise when shown. As the JPEG goes in with its
        // pixels unturned, the page itself has to carry the rotation.
        QVERIFY2(info.contains(QRegularExpression("Page +3 rot: +90")), qPrintable(info));

        // The JPEGs are their own bytes, not encoded again; the others go in losslessly.
        const QString list = tool("pdfimages", {"-list", pdf});
        // pdfimages puts two header lines above its table; mid(2) drops them so that rows[0] is
        // the first image.
        const QStringList rows = list.split('\n').mid(2);
        QCOMPARE(rows.size(), 5);  // c.png, its alpha mask, two JPEGs, the HEIC
        QVERIFY2(rows[0].contains(" image ") && !rows[0].contains("jpeg"), qPrintable(list));
        QVERIFY2(rows[1].contains(" smask ") && !rows[1].contains("jpeg"), qPrintable(list));
        QVERIFY2(rows[2].contains(" jpeg "), qPrintable(list));
        QVERIFY2(rows[3].contains(" jpeg "), qPrintable(list));
        QVERIFY2(rows[4].contains(" image ") && !rows[4].contains("jpeg"), qPrintable(list));
        // -j writes an embedded JPEG stream out as it is, so equal hashes show that the scan was
        // neither encoded again nor altered.
        mustRun("pdfimages", {"-j", "-f", "2", "-l", "2", pdf, path("extracted")});
        QCOMPARE(sha256(path("extracted-000.jpg")), sha256(path("scan.jpg")));
        mustRun("pdfimages", {"-png", "-f", "1", "-l", "1", pdf, path("lossless")});
        // pdfimages writes the colours and the mask as separate files, so the alpha band is left
        // out of the expected picture. A difference of 0 also shows that the colours were not
        // blended with the alpha.
        QCOMPARE(maxDifference(load(path("lossless-000.png")),
                               rgba.extract_band(0, VImage::option()->set("n", 3))),
                 0.0);
    }

    void imagesToPdfSummaryAndFailures() {
        save(texture(10, 10), path("one.jpg"));
        const OperationResult one = runOperation<ImagesToPDFOperation>({path("one.jpg")});
        QCOMPARE(one.summary.value(), QString("Combined 1 image into one (pdf).pdf."));

        // An unreadable image ends the run, and no PDF is left behind.
        QDir().mkpath(path("bad"));
        save(texture(10, 10), path("bad/a.png"));
        // Only the PNG signature is genuine here, so the type is recognisable but no header
        // follows.
        writeFile(path("bad/broken.png"), "\x89PNG\r\n\x1a\nnot really");
        QFile whole(path("one.jpg"));
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // Cutting the last 40 bytes removes the JPEG's end marker while its opening bytes stay
        // intact, so the damage does not show at the start of the file.
        writeFile(path("bad/cut.jpg"), whole.read(whole.size() - 40));
        for (const QString& bad : {path("bad/broken.png"), path("bad/cut.jpg")}) {
            try {
                // A good picture comes first, so the error must name the second file. QFAIL leaves
                // the test if the run does not throw.
                runOperation<ImagesToPDFOperation>({path("bad/a.png"), bad});
                QFAIL("no error");
            } catch (const OperationError& e) {
                QCOMPARE(e.kind(), OperationError::Kind::readFailed);
                QCOMPARE(e.underlying(), QString("Couldn't read image"));
                QCOMPARE(e.url(), QUrl::fromLocalFile(bad));
            }
        }
        // QDir::Hidden makes the listing include dot files, so a partial PDF under a hidden name
        // would be counted too.
        QCOMPARE(QDir(path("bad")).entryList({"*.pdf"}, QDir::Files | QDir::Hidden).size(), 0);
        // At 72 dpi one pixel is exactly one point, so the side keeps its number.
        QCOMPARE(ImagesToPDFOperation::pageSide(2480, 72), 2480.0);
    }

    void hugeHeaderRefusedBeforeDecode() {
        // A PNG whose header claims 100,000 × 100,000 pixels: refused from the header alone.
        const auto crc32 = [](const QByteArray& data) {
            // PNG's CRC, bit by bit: start from all ones, invert at the end. 0u - (c & 1u) is all
            // ones when the low bit is set and 0 otherwise, so the polynomial is applied without a
            // branch: c = 2 becomes 1, c = 1 becomes 0xEDB88320. The quint8 cast keeps bytes from
            // 0x80 up from being sign-extended.
            quint32 c = 0xFFFFFFFFu;
            for (char byte : data) {
                c ^= quint8(byte);
                for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
            }
            return c ^ 0xFFFFFFFFu;
        };
        // PNG stores numbers with the high byte first: 100000 is 0x000186A0 and becomes 00 01 86
        // A0. The explicit length keeps the leading zero byte.
        const auto be32 = [](quint32 v) {
            const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
            return QByteArray(bytes, 4);
        };
        // The length field counts the data alone, while the CRC covers type and data together. The
        // 13 bytes of IHDR thus make a chunk of 4 + 4 + 13 + 4 = 25 bytes. A wrong CRC could get
        // the file refused as damaged instead of as too large.
        const auto chunk = [&](const QByteArray& type, const QByteArray& data) -> QByteArray {
            return be32(quint32(data.size())) + type + data + be32(crc32(type + data));
        };
        // The explicit length of 5 matters, since a plain C string would end at the first zero
        // byte.
        const QByteArray header = be32(100000) + be32(100000) + QByteArray("\x08\x02\x00\x00\x00", 5);
        // qCompress puts a 4-byte length before the zlib stream; PNG wants the stream alone, hence
        // mid(4). It holds just 100 bytes, far from the 10,000 megapixels claimed, so the error
        // has to speak of size and not of missing data.
        writeFile(path("huge.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                                        chunk("IDAT", qCompress(QByteArray(100, 0)).mid(4)) +
                                        chunk("IEND", {}));
        ImageCompressConfig compress;
        for (int op = 0; op < 2; ++op) {
            try {
                if (op == 0)
                    runOperation<ImagesToPDFOperation>({path("huge.png")});
                else
                    runOperation<ImageCompressOperation>({path("huge.png")}, &compress);
                QFAIL("no error");
            } catch (const OperationError& e) {
                QVERIFY2(e.userMessage().contains("too large"), qPrintable(e.userMessage()));
            }
        }
        // The space and bracket in the pattern match output names such as "huge (pdf).pdf" but not
        // the input huge.png.
        QCOMPARE(QDir(m_dir.path()).entryList({"huge (*"}).size(), 0);
    }

    // ---- strip metadata

    void stripRemovesPrivateDataKeepsPixels() {
        const QString photo = privatePhoto("photo.jpg");
        // Makes sure the GPS data is there to begin with; otherwise its absence from the output
        // would prove nothing.
        QVERIFY(!exifTag(photo, "gps:all").isEmpty());
        const OperationResult result = runOperation<StripMetadataOperation>({photo});
        QCOMPARE(result.outputs.size(), 1);
        const QString out = result.outputs.first().path();
        QCOMPARE(QFileInfo(out).fileName(), QString("photo (no metadata).jpg"));
        QCOMPARE(exifTag(out, "gps:all"), QString());
        for (const char* tag : {"SerialNumber", "LensSerialNumber", "CameraSerialNumber", "ExposureTime",
                                "Keywords", "Creator"})
            QVERIFY2(exifTag(out, tag).isEmpty(), tag);
        // The pixels are not turned, so the orientation has to survive or the photo would show
        // sideways.
        QCOMPARE(exifTag(out, "Orientation"), QString("6"));
        QCOMPARE(exifTag(out, "Make"), QString("Zintu Camera"));
        // Lists whatever IPTC data is left, so fields other than the keywords count as well.
        QCOMPARE(tool("exiv2", {"-pi", out}), QString());
        QCOMPARE(maxDifference(load(out), load(photo)), 0.0);
    }

    void stripOtherTypes() {
        // A PNG carrying GPS, a file without an extension, an animated GIF, and something that
        // is no image: each handled alone.
        save(texture(20, 20), path("map.png"));
        mustRun("exiftool", {"-q", "-overwrite_original", "-GPSLatitude=1.5", "-GPSLatitudeRef=N",
                             "-XMP:Creator=Me", path("map.png")});
        QVERIFY(!exifTag(path("map.png"), "gps:all").isEmpty());
        // The bytes are a JPEG but the name does not say so; the output's .jpg below shows that
        // the type was found from the content.
        QFile::copy(privatePhoto("named.jpg"), path("noext"));
        mustRun("convert", {"-size", "20x20", "xc:red", "xc:lime", "xc:blue", path("anim.gif")});
        writeFile(path("fake.png"), "no picture at all");
        const OperationResult result = runOperation<StripMetadataOperation>(
            {path("map.png"), path("noext"), path("anim.gif"), path("fake.png")});
        // In a batch the unreadable file becomes a failure entry and the other three still finish,
        // unlike the PDF run, where one bad image ends everything.
        QCOMPARE(result.outputs.size(), 3);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().fileName, QString("fake.png"));
        QVERIFY(result.failures.first().message.contains("fake.png"));
        QStringList names;
        for (const OutputFile& output : result.outputs) names << output.path();
        // The outputs share one directory, so sorting the full paths orders them by file name,
        // whatever order the run returned them in.
        names.sort();  // anim, map, noext
        const QString gif = names[0], png = names[1], jpeg = names[2];
        QCOMPARE(exifTag(png, "gps:all"), QString());
        QCOMPARE(exifTag(png, "Creator"), QString());
        QCOMPARE(maxDifference(load(png), load(path("map.png"))), 0.0);
        QCOMPARE(QFileInfo(jpeg).fileName(), QString("noext (no metadata).jpg"));
        QCOMPARE(exifTag(jpeg, "gps:all"), QString());
        QCOMPARE(QFileInfo(gif).fileName(), QString("anim (no metadata).gif"));
        // identify prints the frame count once per frame, so the first line is enough. The input
        // has three frames and the output keeps one.
        QCOMPARE(tool("identify", {"-format", "%n\n", gif}).split('\n').first(), QString("1"));
    }

    // ---- edit metadata

    void keywordList_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("list");
        QTest::newRow("blanks") << "sunset, beach , ,holiday" << QStringList{"sunset", "beach", "holiday"};
        QTest::newRow("double comma") << "a,,b" << QStringList{"a", "b"};
        QTest::newRow("spaced") << "a , b" << QStringList{"a", "b"};
        QTest::newRow("tabs") << "\ta\t,b" << QStringList{"a", "b"};
        QTest::newRow("duplicates kept") << "x, x" << QStringList{"x", "x"};
        QTest::newRow("empty") << "" << QStringList{};
    }
    // The text is cut at commas, each piece is trimmed and blank pieces go: "sunset, beach ,
    // ,holiday" gives four pieces, of which the third is only a space and is dropped. Order and
    // repeats are kept.
    void keywordList() {
        QFETCH(QString, text);
        QFETCH(QStringList, list);
        QCOMPARE(EditMetadataConfig::keywordList(text), list);
    }

    void editMetadataPrefillAndWrite() {
        const QString photo = path("meta.jpg");
        save(texture(64, 48), photo);
        mustRun("exiv2",
                {"-M", "add Iptc.Application2.Keywords sunset", "-M", "add Iptc.Application2.Keywords beach",
                 "-M", "add Iptc.Application2.Byline First", "-M", "add Iptc.Application2.Byline Second",
                 "-M", "set Exif.Image.ImageDescription Old caption", "-M",
                 "set Exif.GPSInfo.GPSLatitudeRef N", photo});
        // The form is filled from the file: repeated keywords are joined with a comma and a space,
        // only the first of two bylines is taken, and a field the file lacks stays empty.
        const auto config = EditMetadataOperation::makeConfig(inputsFor({photo}));
        QCOMPARE(config->keywords, QString("sunset, beach"));
        QCOMPARE(config->artist, QString("First"));
        QCOMPARE(config->imageDescription, QString("Old caption"));
        QCOMPARE(config->copyrightNotice, QString());

        config->artist = "Ana Nüñez";
        config->copyrightNotice = "© 2026 Ana";
        config->keywords = "sunset,, beach ";
        const OperationResult result = runOperation<EditMetadataOperation>({photo}, config.get());
        const QString out = result.outputs.first().path();
        QCOMPARE(result.summary.value(), QString("Updated metadata for meta (metadata).jpg."));
        const QString all = tool("exiv2", {"-pa", "-K", "Iptc.Application2.Keywords", out});
        // exiv2 prints one line per keyword. Two lines mean that the edited list replaced the old
        // one; adding to it would give four.
        QCOMPARE(all.split('\n').size(), 2);
        QVERIFY(all.contains("sunset") && all.contains("beach"));
        QCOMPARE(exifTag(out, "EXIF:Artist"), QString("Ana Nüñez"));
        QCOMPARE(exifTag(out, "IPTC:By-line"), QString("Ana Nüñez"));
        QCOMPARE(exifTag(out, "EXIF:Copyright"), QString("© 2026 Ana"));
        QCOMPARE(exifTag(out, "IPTC:CopyrightNotice"), QString("© 2026 Ana"));
        // The input had the caption only in EXIF. Left unedited in the config, it is still written
        // to the IPTC field as well.
        QCOMPARE(exifTag(out, "IPTC:Caption-Abstract"), QString("Old caption"));
        QCOMPARE(exifTag(out, "GPSLatitudeRef"), QString("N"));  // the rest of the metadata stays

        // The scan data is the input's, byte for byte: both files without metadata are equal.
        QFile::copy(photo, path("bare-in.jpg"));
        QFile::copy(out, path("bare-out.jpg"));
        // exiv2 deletes metadata in place, so this works on copies and leaves both originals
        // whole.
        mustRun("exiv2", {"-da", path("bare-in.jpg"), path("bare-out.jpg")});
        QCOMPARE(sha256(path("bare-out.jpg")), sha256(path("bare-in.jpg")));
    }

    void editMetadataKeepsPagesAndRefuses() {
        mustRun("convert", {"-size", "16x16", "xc:red", "xc:blue", "-depth", "8", path("two.tiff")});
        EditMetadataConfig config;
        config.artist = "Me";
        const QString out =
            runOperation<EditMetadataOperation>({path("two.tiff")}, &config).outputs.first().path();
        // identify prints one line per page, so two lines mean that both pages of the TIFF
        // survived.
        QCOMPARE(tool("identify", {"-format", "%p\n", out}).split('\n').size(), 2);
        QCOMPARE(exifTag(out, "EXIF:Artist"), QString("Me"));
        QCOMPARE(maxDifference(load(out), load(path("two.tiff"))), 0.0);

        // Without an extension the output takes its type's; a GIF has nowhere to keep the fields.
        save(texture(8, 8), path("x.png"));
        QFile::rename(path("x.png"), path("plainpng"));
        const QString png =
            runOperation<EditMetadataOperation>({path("plainpng")}, &config).outputs.first().path();
        QCOMPARE(QFileInfo(png).fileName(), QString("plainpng (metadata).png"));
        QCOMPARE(exifTag(png, "Artist"), QString("Me"));
        try {
            // anim.gif was made by stripOtherTypes, so that test has to run before this one.
            runOperation<EditMetadataOperation>({path("anim.gif")}, &config);
            QFAIL("no error");
        } catch (const OperationError& e) {
            QCOMPARE(e.kind(), OperationError::Kind::unsupportedInput);
        }
        QCOMPARE(QDir(m_dir.path()).entryList({"anim (metadata)*"}).size(), 0);
    }

    // ---- compress

    void compressOutputChoice_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("lossless");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("extension");
        QTest::newRow("png to jpeg") << "image/png" << true << "image/jpeg"
                                     << "jpg";
        QTest::newRow("tiff to jpeg") << "image/tiff" << true << "image/jpeg"
                                      << "jpg";
        QTest::newRow("jpeg") << "image/jpeg" << false << "image/jpeg"
                              << "jpg";
        // The toggle only matters for lossless inputs: with it on, PNG and TIFF become JPEG, while
        // a JPEG stays what it is. GIF and WebP go to HEIC.
        QTest::newRow("jpeg, toggle on") << "image/jpeg" << true << "image/jpeg"
                                         << "jpg";
        QTest::newRow("heif") << "image/heif" << false << "image/heic"
                              << "heic";
        QTest::newRow("heic") << "image/heic" << true << "image/heic"
                              << "heic";
        QTest::newRow("png") << "image/png" << false << "image/png"
                             << "png";
        QTest::newRow("tiff") << "image/tiff" << false << "image/tiff"
                              << "tiff";
        QTest::newRow("gif") << "image/gif" << false << "image/heic"
                             << "heic";
        QTest::newRow("webp") << "image/webp" << true << "image/heic"
                              << "heic";
    }
    void compressOutputChoice() {
        QFETCH(QString, input);
        QFETCH(bool, lossless);
        QFETCH(QString, type);
        QFETCH(QString, extension);
        // Several rows expect HEIC, so its encoder must be present; checking here tells a missing
        // encoder from a wrong choice.
        QVERIFY(canWriteImageType("image/heic"));
        const auto choice = ImageCompressOperation::outputChoice(input, lossless);
        QCOMPARE(choice.mimeType, type);
        QCOMPARE(choice.extension, extension);
    }

    void compressionReport() {
        // The report uses the true minus sign U+2212, not the ASCII hyphen. Going from 4,000,000
        // to 1,100,000 bytes saves 72.5% and is shown as 72%; 1000 to 995 saves 0.5% and is shown
        // as 0%.
        const QString minus = QString(QChar(0x2212));
        QCOMPARE(ImageCompressOperation::compressionReport(4000000, 1100000, "photo.jpg"),
                 "photo.jpg: 4 MB → 1.1 MB (" + minus + "72%)");
        QCOMPARE(ImageCompressOperation::compressionReport(1000, 995, "a.png"),
                 "a.png: 1 KB → 995 bytes (" + minus + "0%)");
        QCOMPARE(ImageCompressOperation::compressionReport(1000, 1000, "a.png"),
                 QString("a.png: 1 KB → 1 KB (already optimal)"));
        // With an original size of 0 there is no percentage to work out, and with no output size
        // nothing to compare, so both give the plain sentence.
        QCOMPARE(ImageCompressOperation::compressionReport(0, 10, "a.png"), QString("Compressed a.png"));
        QCOMPARE(ImageCompressOperation::compressionReport(10, std::nullopt, "a.png"),
                 QString("Compressed a.png"));
    }

    void compressShrinksJpegKeepsPngLossless() {
        // A photo saved at quality 95 shrinks at 60; a PNG is written again losslessly.
        const QString photo = path("big.jpg");
        // Noise is costly to encode at quality 95, so encoding again at a lower quality has plenty
        // to save.
        save(texture(800, 600) + VImage::gaussnoise(800, 600, VImage::option()->set("sigma", 6.0)), photo,
             VImage::option()->set("Q", 95));
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", photo});
        save(texture(300, 200), path("flat.png"));
        ImageCompressConfig config;
        QString status;
        const OperationResult result = runOperation<ImageCompressOperation>({photo}, &config, {}, &status);
        const QString jpeg = result.outputs.first().path();
        QCOMPARE(QFileInfo(jpeg).fileName(), QString("big (compressed).jpg"));
        QVERIFY(QFileInfo(jpeg).size() < QFileInfo(photo).size());
        // The config is still at its defaults here, so this also pins the default quality at 60.
        QCOMPARE(tool("identify", {"-format", "%Q", jpeg}), QString("60"));
        QCOMPARE(exifTag(jpeg, "Orientation"), QString("6"));
        QVERIFY2(status.startsWith("big.jpg: ") && status.contains(QChar(0x2212)), qPrintable(status));

        const QString png =
            runOperation<ImageCompressOperation>({path("flat.png")}, &config).outputs.first().path();
        QCOMPARE(QFileInfo(png).fileName(), QString("flat (compressed).png"));
        QCOMPARE(maxDifference(load(png), load(path("flat.png"))), 0.0);
        config.losslessToJPEG = true;
        const QString asJpeg =
            runOperation<ImageCompressOperation>({path("flat.png")}, &config).outputs.first().path();
        QCOMPARE(QFileInfo(asJpeg).fileName(), QString("flat (compressed).jpg"));
        QCOMPARE(tool("identify", {"-format", "%m", asJpeg}), QString("JPEG"));

        // One PNG among the inputs is enough for the toggle to be offered; a JPEG alone does not
        // bring it up.
        QVERIFY(config.offersLosslessToggle({photo, path("flat.png")}));
        QVERIFY(!config.offersLosslessToggle({photo}));
        // In double arithmetic 0.57 * 100 comes to 56.99999999999999, and the expected text is its
        // whole part, 56.
        config.quality = 0.57;
        QCOMPARE(config.qualityText(), QString("56"));
    }
};

QTEST_MAIN(TestImageOps)
#include "tst_image_ops.moc"
