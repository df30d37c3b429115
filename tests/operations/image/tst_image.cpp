/*
 * Checks the image operations end to end: test pictures are computed or assembled byte by byte,
 * written to one temporary folder, run through an operation in this process or through the built
 * program, and the outputs compared by pixels, size, file name, tags and message. Command-line
 * tools such as vips, exiftool and exiv2 prepare inputs and give an independent answer to compare
 * with. Each `_data` slot feeds rows to the slot of the same name. The slots share the folder, and
 * several read files that earlier ones left there, so the order of declaration, in which Qt Test
 * runs them, matters.
 */
#include "FamilyViews.h"
#include "OperationRuns.h"
#include "TestTools.h"
#include "framework/OperationError.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageMemory.h"
#include "imageio/ImageSniff.h"
#include "operations/image/ImageBorderOperation.h"
#include "operations/image/ImageConvertOperation.h"
#include "operations/image/ImageCropOperation.h"
#include "operations/image/ImageResizeOperation.h"
#include "operations/image/ImageRotateFlipOperation.h"
#include "operations/image/LiveAdjustPreview.h"
#include "vision/RegionEffect.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include "QuickTestTools.h"

#include <vips/vector.h>
#include <zlib.h>

#include <atomic>
#include <cmath>
#include <future>
#include <thread>

using namespace zintu;
using namespace zintu::testing;
using vips::VImage;

namespace {

// The tools end their output with a newline; trimming it lets callers compare with a bare string
// such as "1920".
QString tool(const QString& program, const QStringList& arguments) {
    return QString::fromUtf8(mustRun(program, arguments)).trimmed();
}

// A picture with detail everywhere, so that scaling and colour mistakes show.
VImage texture(int w, int h) {
    // xyz() gives each pixel its own coordinates, x in band 0 and y in band 1. Red therefore
    // climbs from left to right and green from top to bottom, reaching 254.9 at x = 3999 of 4000,
    // which makes a mirrored or turned picture differ from the right one.
    VImage x = VImage::xyz(w, h);
    VImage r = (x.extract_band(0) * (255.0 / w));
    VImage g = (x.extract_band(1) * (255.0 / h));
    // libvips takes the sine of degrees, so blue runs through about one wave over a 4000 × 3000
    // picture (6998 × 0.05 ≈ 350°) and barely moves in a small one. It stays between 28 and 228,
    // which is why pure blue can serve as a border colour that can't be mistaken for the picture.
    VImage b = ((x.extract_band(0) + x.extract_band(1)) * 0.05).sin() * 100 + 128;
    // The sums are in floating point and carry no colour meaning. The cast makes them bytes, and
    // copy() relabels the bands as sRGB without touching a pixel, so that the savers and colour
    // conversions take them for RGB.
    return r.bandjoin(g)
        .bandjoin(b)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// libvips wants the file name as encoded bytes and picks the encoder from its suffix, so the name
// a test chooses also decides the format.
void save(const VImage& image, const QString& path) {
    image.write_to_file(QFile::encodeName(path).constData());
}

// Random access lets a test read single points in any order and pass over the picture more than
// once, which a sequential load wouldn't allow.
VImage load(const QString& path) {
    return VImage::new_from_file(QFile::encodeName(path).constData(),
                                 VImage::option()->set("access", VIPS_ACCESS_RANDOM));
}

// One value per band, with x and y counted from 0 at the top left.
std::vector<double> pixel(const VImage& image, int x, int y) { return image.getpoint(x, y); }

// Peak signal-to-noise ratio on the 8-bit scale, in decibels, averaged over all bands. A mean
// squared error of 1 gives 10 × log10(65025) ≈ 48 dB; identical pictures give 100 in place of
// infinity. libvips pads the smaller of two unequal pictures with black instead of failing, so a
// wrong size shows up here as a low figure and not as an error.
double psnr(const VImage& a, const VImage& b) {
    const VImage d = a.cast(VIPS_FORMAT_FLOAT) - b.cast(VIPS_FORMAT_FLOAT);
    const double mse = (d * d).avg();
    return mse <= 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// The run's status text after one file.
template <class Op>
QString statusAfter(const QString& path, OperationConfig& config) {
    QString status;
    runOperation<Op>({path}, &config, {}, &status);
    return status;
}

// Runs one file and returns the path of its single output. Any other number of outputs throws
// std::runtime_error, which the tests' OperationError handlers don't catch, so a run that quietly
// wrote nothing can't pass for an expected refusal.
template <class Op>
QString runOne(const QString& path, OperationConfig& config) {
    const OperationResult result = runOperation<Op>({path}, &config);
    if (result.outputs.size() != 1) throw std::runtime_error("no output");
    return result.outputs.first().path();
}

// Packs data as one gzip member, the form an .svgz file has.
QByteArray gzipped(const QByteArray& data) {
    z_stream stream{};
    // Adding 16 to the window bits asks zlib for a gzip header and trailer in place of its own
    // zlib wrapper.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = uInt(out.size());
    // The buffer was sized by deflateBound, so a single call with Z_FINISH takes all the input and
    // writes the end of the stream; total_out then says how much of the buffer to keep.
    deflate(&stream, Z_FINISH);
    out.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    return out;
}

// A photo-like picture: smooth light across it, fine grain and hard-edged blocks, so that the
// Lanczos filter, the unsharp mask and the JPEG encoder all have work everywhere.
VImage photoLike(int w, int h) {
    // The noise seeds are fixed, so a given size yields the same picture on every run and a
    // failure can be repeated. Each band has its own seed and its own mix of light and blocks, so
    // swapped or merged channels would show as well.
    const VImage xy = VImage::xyz(w, h);
    const VImage x = xy.extract_band(0), y = xy.extract_band(1);
    const VImage light = x * (150.0 / w) + y * (60.0 / h) + 25;
    // Cells of 37 × 29 pixels in a chequerboard: where column number plus row number is odd the
    // cell is 45 levels brighter, where it is even nothing is added.
    const VImage blocks = ((x / 37).floor() + (y / 29).floor()).remainder_const({2}) * 45;
    const auto grain = [&](int seed) {
        return VImage::gaussnoise(w, h,
                                  VImage::option()->set("sigma", 9.0)->set("mean", 0.0)->set("seed", seed));
    };
    // The brightest corner of the first band comes to 150 + 60 + 25 + 45 = 280 before the grain;
    // the cast clips it to 255 and doesn't let it wrap round to a dark value.
    return (light + blocks + grain(1))
        .bandjoin(light * 0.8 + blocks + grain(2) + 10)
        .bandjoin(light * 0.5 + blocks * 0.6 + grain(3) + 40)
        .cast(VIPS_FORMAT_UCHAR)
        .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

// The resize as its rule reads, with libvips's own operations: Lanczos 3 to the exact size, then,
// when the picture gets smaller, out + 0.4 × (out − out blurred with σ 0.6) in floating point,
// rounded back to the input's format; a picture with alpha is filtered premultiplied.
VImage resizedByTheRule(const VImage& in, int w, int h, bool sharpen) {
    // The yardstick for resizeFollowsTheRule: each step is a separate libvips call on
    // full-precision values, and rounding happens once, at the end.
    VImage image = in;
    const bool alpha = vips_image_hasalpha(image.get_image());
    // Filtering plain RGBA would let the colour of transparent pixels bleed into their visible
    // neighbours. Weighting colour by alpha first prevents it, and the matching unpremultiply has
    // to come after the sharpening.
    if (alpha) image = image.premultiply();
    // The two sides get their own scale, because each is rounded on its own: 333 × 257 to 167 ×
    // 129 is 0.5015 across and 0.5019 down. One shared factor could miss the wanted size by a
    // pixel.
    VImage out = image.resize(
        double(w) / image.width(),
        VImage::option()->set("vscale", double(h) / image.height())->set("kernel", VIPS_KERNEL_LANCZOS3));
    // The blur must be done in floating point, since rounding it to whole levels would be carried
    // into the difference. Where the resized value is 100 and its blurred neighbourhood 90, the
    // result is 100 + 10 × 0.4 = 104.
    if (sharpen)
        out =
            out + (out - out.gaussblur(0.6, VImage::option()->set("precision", VIPS_PRECISION_FLOAT))) * 0.4;
    if (alpha) out = out.unpremultiply();
    // A libvips cast cuts off the fraction, so 127.9 would become 127; rounding to the nearest
    // whole number first gives 128.
    return out.format() == in.format() ? out : out.round(VIPS_OPERATION_ROUND_RINT).cast(in.format());
}

// The decoded pixels of a JPEG encoding of `image` at quality 90, as the resize writes it.
VImage asJpeg90(const VImage& image) {
    // Putting the reference through the same encoder settings gives it the same kind of loss as
    // the output, so the comparison measures the resize and not the JPEG compression.
    VipsBlob* blob = image.jpegsave_buffer(VImage::option()->set("Q", 90));
    size_t length = 0;
    const void* data = vips_blob_get(blob, &length);
    // An image opened from a buffer goes on reading that buffer lazily. copy_memory() decodes it
    // into memory of its own, and this has to be done before the blob is released on the next
    // line.
    const VImage decoded = VImage::new_from_buffer(data, length, "").copy_memory();
    vips_area_unref(VIPS_AREA(blob));
    return decoded;
}

// PNG stores its numbers with the most significant byte first: 4000 becomes 00 00 0F A0.
QByteArray bigEndian32(quint32 v) {
    const char bytes[4] = {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    return QByteArray(bytes, 4);
}

// A PNG chunk: `length` stands in its length field (the data's own length when negative).
QByteArray pngChunk(const QByteArray& type, const QByteArray& data, qint64 length = -1) {
    // The checksum of a PNG chunk covers its type and data but not its length field. A chunk built
    // here with a false length therefore still has the right checksum for the bytes it really
    // holds, and the length is the one thing wrong with it.
    const QByteArray typed = type + data;
    const quint32 crc =
        quint32(crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), uInt(typed.size())));
    return bigEndian32(quint32(length < 0 ? data.size() : length)) + typed + bigEndian32(crc);
}

// A PNG's signature and header chunk.
QByteArray pngStart(quint32 w, quint32 h, int depth, int colourType) {
    // After the width and height come one byte each for bit depth and colour type (2 is RGB, 6 is
    // RGBA), then three zero bytes for the compression, filter and interlace methods, which makes
    // the 13 bytes of a PNG header.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) +
           pngChunk("IHDR",
                    bigEndian32(w) + bigEndian32(h) + char(depth) + char(colourType) + QByteArray(3, '\0'));
}

// A zlib stream of `size` zero bytes, packed as tightly as deflate packs.
QByteArray zeroStream(qint64 size) {
    // Feeds the same megabyte of zeros to deflate again and again, so even a stream standing for
    // hundreds of megabytes is made without holding them in memory. 200 << 20 bytes take 200
    // rounds.
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    const QByteArray zeros(1 << 20, '\0');
    QByteArray out;
    char buffer[1 << 16];
    // The condition admits zero, so that a size of 0 still gets one round with Z_FINISH and comes
    // out as a complete, empty stream. For other sizes the loop leaves through the break, once the
    // last portion has been finished.
    for (qint64 left = size; left >= 0;) {
        const qint64 now = std::min<qint64>(left, zeros.size());
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.constData()));
        stream.avail_in = uInt(now);
        left -= now;
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        // A completely filled buffer means deflate may have more to hand over, so it is called
        // again. In the last round that isn't enough: the loop goes on until zlib reports the end
        // of the stream, or the trailer could be lost.
        do {
            stream.next_out = reinterpret_cast<Bytef*>(buffer);
            stream.avail_out = sizeof buffer;
            status = deflate(&stream, flush);
            out.append(buffer, qsizetype(sizeof buffer - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
        if (flush == Z_FINISH) break;
    }
    deflateEnd(&stream);
    return out;
}

// The options ask exiftool for the bare value without its tag name and for raw values instead of
// worded ones, so orientation reads "6" and not a description of the turn.
QString exifTag(const QString& path, const QString& tag) {
    return tool(QStringLiteral("exiftool"),
                {QStringLiteral("-s3"), QStringLiteral("-n"), QStringLiteral("-") + tag, path});
}

}  // namespace

// Running a single slot by name can leave it without its inputs: loaderErrors makes anim.gif,
// one.png, notes.txt, whole.jpg and cut.jpg, rotateFlip makes sideways.jpg, and previewThumbnail
// makes mid.png, all of which later slots read. Keep these names, and keep the makers ahead of the
// readers.
class TestImage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Set in initTestCase and used as an input from then on; no slot writes to it again.
    QString m_photo;  // 4000 × 3000 JPEG, orientation 6, GPS and camera tags

    QString path(const QString& name) const { return m_dir.filePath(name); }

private Q_SLOTS:
    // Qt Test calls this once, before the first test. A check that fails here stops the remaining
    // slots from running, so they can rely on the folder and the photo.
    void initTestCase() {
        // The window's style, so that the views are laid out as the window shows them.
        qputenv("QT_QUICK_CONTROLS_STYLE", "Fusion");
        ensureImageIO();
        QVERIFY(m_dir.isValid());
        m_photo = path("photo.jpg");
        save(texture(4000, 3000), m_photo);
        // The tag is added without turning any pixels: the file stays 4000 × 3000 as stored, while
        // upright it is 3000 × 4000. The latitude is given as three fractions, 52 degrees 31
        // minutes 0 seconds, which is 52.5167 in decimal; that is the "52.51" the metadata checks
        // look for.
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", "-M", "set Exif.Image.Make Zintu Camera",
                          "-M", "set Exif.Image.Model Z1", "-M", "set Exif.GPSInfo.GPSLatitudeRef N", "-M",
                          "set Exif.GPSInfo.GPSLatitude 52/1 31/1 0/1", m_photo});
    }

    // Pins the identifiers of the output formats. The lookup is exact: "jpeg" is the name, while
    // "JPEG" differs in case and "jpg" is the file extension, so both find nothing.
    void outputFormatTable() {
        QCOMPARE(allImageOutputFormats().size(), 4);
        QCOMPARE(imageOutputFormat(u"jpeg"), ImageOutputFormat::jpeg);
        QVERIFY(!imageOutputFormat(u"JPEG"));
        QVERIFY(!imageOutputFormat(u"jpg"));
        QCOMPARE(fileExtension(ImageOutputFormat::jpeg), QString("jpg"));
        QCOMPARE(label(ImageOutputFormat::heic), QString("HEIC"));
        QCOMPARE(contentType(ImageOutputFormat::tiff), QString("image/tiff"));
        QVERIFY(isLossy(ImageOutputFormat::jpeg) && isLossy(ImageOutputFormat::heic));
        QVERIFY(!isLossy(ImageOutputFormat::png) && !isLossy(ImageOutputFormat::tiff));
        QVERIFY(canWriteImageType("image/jpeg"));
        QVERIFY(!canWriteImageType("image/JPEG"));
        QVERIFY(!canWriteImageType("application/pdf"));
        QCOMPARE(pngData(texture(4, 4))->left(8), QByteArray("\x89PNG\r\n\x1a\n"));

        // sRGB to sRGB is the very same image; Display P3 becomes a new 8-bit sRGB one.
        const VImage srgb = texture(8, 8);
        // This compares the underlying image pointers and not the pixels, so a conversion that
        // changes nothing but still builds a new image would fail.
        QCOMPARE(convertImageToColorSpace(srgb, TargetColourSpace::sRGB).get_image(), srgb.get_image());
        // "p3" and "srgb" name profiles built into libvips, so the test needs no profile files.
        // The input profile is stated because the computed texture carries none.
        const VImage p3 = srgb.icc_transform("p3", VImage::option()->set("input_profile", "srgb"));
        const VImage back = convertImageToColorSpace(p3, TargetColourSpace::sRGB);
        QVERIFY(back.get_image() != p3.get_image());
        QCOMPARE(back.format(), VIPS_FORMAT_UCHAR);
        // Going to Display P3 and back rounds to 8 bits twice, so the colours return nearly but
        // not exactly; 35 dB leaves room for that and not for a skipped conversion.
        QVERIFY(psnr(back, srgb) > 35);
        QCOMPARE(convertImageToColorSpace(p3, TargetColourSpace::source).get_image(), p3.get_image());
    }

    // Frames are counted from 0, so 3 is the first index past the end of a three-frame file. The
    // last two rows tell apart a file that can't be opened at all and one that opens but whose
    // pixels run out.
    void loaderErrors_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("text");
        QTest::newRow("frame 3 of 3") << "anim.gif" << 3 << "Requested frame 3 but source has 3 frame(s)";
        QTest::newRow("frame -1") << "anim.gif" << -1 << "Requested frame -1 but source has 3 frame(s)";
        QTest::newRow("frame 1 of 1") << "one.png" << 1 << "Requested frame 1 but source has 1 frame(s)";
        QTest::newRow("not an image") << "notes.txt" << 0 << "ImageIO couldn't open source";
        QTest::newRow("truncated") << "cut.jpg" << 0 << "ImageIO couldn't decode frame 0";
    }
    void loaderErrors() {
        QFETCH(QString, file);
        QFETCH(int, index);
        QFETCH(QString, text);
        // The slot runs once per row; the first row makes the files and the others find them in
        // place.
        if (!QFile::exists(path("anim.gif"))) {
            mustRun("convert", {"-size", "20x20", "xc:red", "xc:lime", "xc:blue", path("anim.gif")});
            save(texture(10, 10), path("one.png"));
            writeFile(path("notes.txt"), "not a picture\n");
            save(texture(300, 200), path("whole.jpg"));
            QFile whole(path("whole.jpg"));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            // The first half of a JPEG still has its whole header, so the file is recognised and
            // opened, and the failure comes when the pixels are decoded.
            writeFile(path("cut.jpg"), whole.read(whole.size() / 2));
        }
        QCOMPARE(imageFrameCount(path("anim.gif")), 3);
        try {
            // QFAIL records the failure and leaves the slot, so a load that unexpectedly succeeds
            // isn't mistaken for one of the errors below.
            loadImageFrame(path(file), index);
            QFAIL("loaded");
        } catch (const OperationError& e) {
            QCOMPARE(e.kind(), OperationError::Kind::readFailed);
            QCOMPARE(e.underlying(), text);
            QCOMPARE(e.url(), QUrl::fromLocalFile(path(file)));
        }
    }

    // 60000 × 60000 is 3.6 billion pixels, the 3600 megapixels of the message. The image data is a
    // sound stream of just 100 zeros (qCompress puts its own four-byte length in front, which
    // mid(4) drops), so a reader that went on to the rows would end in a different error from the
    // one expected.
    void hugeHeaderRefusedBeforeDecode() {
        // A PNG whose header claims 60000 × 60000 pixels: refused from the header alone.
        writeFile(path("huge.png"), pngStart(60000, 60000, 8, 2) +
                                        pngChunk("IDAT", qCompress(QByteArray(100, 0)).mid(4)) +
                                        pngChunk("IEND", {}));
        try {
            loadImageFrame(path("huge.png"), 0);
            QFAIL("decoded");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), QString("Zintu can't run this on these files. huge.png is too large to "
                                              "process (3600 megapixels)."));
        }
        // The preview's loader reports a refusal as an empty result and not as an exception.
        QVERIFY(!LiveAdjustPreview::loadThumbnail(path("huge.png")));
    }

    // PNGs whose chunks or image data cannot be the picture their header announces are turned
    // away before a decoder sees them; sound ones, packed as tightly as deflate can, still open.
    void hostilePngsRefusedUnread_data() {
        // Each row is a whole file and whether it should open. The two sound ones sit close to the
        // line on purpose: a check that is too strict fails on them as surely as one that is too
        // lax fails on the others.
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("sound");
        const QByteArray end = pngChunk("IEND", {});
        const QByteArray gigabyte = pngStart(16000, 16000, 8, 6);  // RGBA: a gigabyte of rows
        // The length field says nearly 2^31 bytes while the file ends after a handful, so a reader
        // that trusted the field would ask for about 2 GB.
        QTest::newRow("image data claiming 2 GB")
            << pngStart(30000, 30000, 16, 6) + pngChunk("IDAT", zeroStream(100), 0x7FFFFF00) << false;
        QTest::newRow("a few bytes for a gigabyte")
            << gigabyte + pngChunk("IDAT", zeroStream(1000)) + end << false;
        // The header calls for 16000 × (1 + 16000 × 4) = 1,024,016,000 bytes of rows, and this
        // stream holds about a fifth. Deflate shrinks data at most about 1032 times, so a full
        // picture needs roughly 1 MB of stream, while this one has about 200 KB; the shortfall
        // shows without inflating anything.
        QTest::newRow("200 MB of rows for a gigabyte")
            << gigabyte + pngChunk("IDAT", zeroStream(200 << 20)) + end << false;
        // An iCCP chunk starts with the profile's name, a zero byte and a compression method,
        // hence "p" and two zeros before the stream. The chunk claims far more bytes than follow
        // it.
        QTest::newRow("profile past the end")
            << pngStart(64, 64, 8, 6) + pngChunk("iCCP", QByteArray("p\0\0", 3) + zeroStream(100), 0x7FFFFF00)
            << false;
        QTest::newRow("text past the end")
            << pngStart(64, 64, 8, 6) +
                   pngChunk("zTXt", QByteArray("Comment\0\0", 9) + zeroStream(100), 1 << 30)
            << false;
        QTest::newRow("no image data") << pngStart(64, 64, 8, 6) + end << false;
        // A row is one filter byte and then its pixels: 4000 rows of 1 + 4000 × 4 bytes are
        // 64,004,000 bytes. They are all zero, the best case for deflate, so this is about as
        // small as an honest file of that size gets.
        const QByteArray rows = zeroStream(4000 * (1 + 4000 * 4));
        QTest::newRow("black at deflate's tightest")
            << pngStart(4000, 4000, 8, 6) + pngChunk("IDAT", rows) + end << true;
        // A profile that inflates to 300 MB: libpng gives up on it and reads the picture.
        QTest::newRow("profile bomb")
            << pngStart(64, 64, 8, 6) + pngChunk("iCCP", QByteArray("p\0\0", 3) + zeroStream(300 << 20)) +
                   pngChunk("IDAT", zeroStream(64 * (1 + 64 * 4))) + end
            << true;
    }
    void hostilePngsRefusedUnread() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, sound);
        const QString file = path("hostile.png");
        QFile::remove(file);
        writeFile(file, bytes);
        // The quick identification and the full load below have to agree on every row, since the
        // one decides what the other will be given.
        QCOMPARE(identifyImageFile(file).verdict == ImageKind::Verdict::readable, sound);
        try {
            // Reaching the next line means the file was opened, which is right for sound rows
            // alone; a refusal lands in the handler, where the opposite is checked.
            const ImageFrame frame = loadImageFrame(file, 0);
            QVERIFY(sound);
        } catch (const OperationError& e) {
            QVERIFY2(!sound, qPrintable(e.userMessage()));
            // Refused when opened, not once a decode has failed.
            QCOMPARE(e.underlying(), QString("ImageIO couldn't open source"));
        }
    }

    // Every image operation refuses such a file as unreadable, holding no more than it does for
    // a small sound picture.
    void hostilePngRefusedByEveryOperation_data() {
        QTest::addColumn<QString>("operation");
        for (const char* id :
             {"image.convert", "image.resize", "image.rotate-flip", "image.border", "image.crop",
              "image.favicon", "image.appicon", "image.qr-read", "image.palette", "image.compress",
              "image.color-adjust", "image.strip-metadata"})
            QTest::newRow(id) << QString(id);
    }
    // Each run is a process of its own, so its peak memory can be read separately. The same
    // operation on a 64 × 64 picture gives the baseline, which takes out what the program and its
    // libraries need in any case.
    void hostilePngRefusedByEveryOperation() {
        QFETCH(QString, operation);
        // A folder per operation keeps the outputs of one row from meeting those of another.
        const QString dir = path("hostile-" + operation);
        QDir().mkpath(dir);
        save(texture(64, 64), dir + "/small.png");
        // The file is the same for all operations, so the first row builds it and the others copy
        // it. It announces a gigabyte of pixels and holds rows for about a fifth of them.
        if (!QFile::exists(path("short.png")))
            writeFile(path("short.png"), pngStart(16000, 16000, 8, 6) +
                                             pngChunk("IDAT", zeroStream(200 << 20)) + pngChunk("IEND", {}));
        QVERIFY(QFile::copy(path("short.png"), dir + "/short.png"));
        const MeasuredRun baseline = runMeasured(zintuBinary(), {"run", operation, dir + "/small.png"});
        const MeasuredRun run = runMeasured(zintuBinary(), {"run", operation, dir + "/short.png"});
        QCOMPARE(QString::fromUtf8(run.err).trimmed(), QString("Couldn't read short.png."));
        QCOMPARE(run.exitCode, 1);
        // A baseline of zero would mean that the measurement itself didn't work, and the limit
        // below would then say nothing about the program.
        QVERIFY(baseline.peakKiB > 0);
        // Counted in KiB, so the allowance starts from 32 MB. Decoding the picture in full would
        // take about a million KiB, far beyond any such margin.
        QVERIFY2(
            run.peakKiB <= baseline.peakKiB + memoryGrowthAllowance(32 * 1024),
            qPrintable(QString("%1 KiB over a baseline of %2 KiB").arg(run.peakKiB).arg(baseline.peakKiB)));
    }

    void frameOfAnimationAndPages() {
        // The second frame is green; a 2-page TIFF converts to its first page.
        const ImageFrame second = loadImageFrame(path("anim.gif"), 1);
        // The frames are red, lime and blue, and index 1 is the second. In ImageMagick "lime" is
        // the full (0, 255, 0), while "green" is a darker shade, which is why the test can ask for
        // exactly 255.
        QCOMPARE(int(pixel(second.image, 5, 5)[1]), 255);
        QCOMPARE(int(pixel(second.image, 5, 5)[0]), 0);
        mustRun("convert", {"-size", "16x16", "xc:red", "xc:blue", "-depth", "8", path("two.tiff")});
        ImageConvertConfig config;
        config.targetFormat = ImageOutputFormat::png;
        const QString out = runOne<ImageConvertOperation>(path("two.tiff"), config);
        QCOMPARE(QFileInfo(out).fileName(), QString("two (converted).png"));
        const VImage image = load(out);
        QCOMPARE(int(pixel(image, 3, 3)[0]), 255);
        QCOMPARE(int(pixel(image, 3, 3)[2]), 0);
    }

    // libvips's SIMD kernels, compiled at run time, stay on: a blur and the vertical pass of a
    // resize build and drop them on many threads at once, as a batch does, and the pictures are
    // those of the plain loops. (liborc hands out and frees the kernels' code memory without a
    // lock; unserialised, this crashed the process under the sanitizer.)
    void compiledKernelsOnManyThreads() {
        // With the kernels switched off, both halves of the test would run the same plain loops
        // and agree whatever the kernels did.
        QVERIFY(vips_vector_isenabled());
        const VImage picture = texture(61, 47);
        // The nine weights add up to 16, which is also the scale, so the blur keeps the picture's
        // brightness.
        const VImage mask = VImage::new_matrixv(3, 3, 1.0, 2.0, 1.0, 2.0, 4.0, 2.0, 1.0, 2.0, 1.0)
                                .copy(VImage::option()->set("scale", 16.0));
        // libvips only sets up a pipeline until pixels are asked for. copy_memory() makes it
        // compute them there and then, on the calling thread's demand; without it no kernel would
        // be run.
        const auto blurred = [&] {
            return picture.conv(mask, VImage::option()->set("precision", VIPS_PRECISION_INTEGER))
                .copy_memory();
        };
        // The remainder cycles through five factors, 1.5, 2, 2.5, 3 and 3.5, so the threads need
        // several different kernels and not one shared by all.
        const auto reduced = [&](int i) { return picture.reducev(1.5 + (i % 5) * 0.5).copy_memory(); };
        // The switch holds for the whole process, so the reference pictures are finished with the
        // plain loops before it is turned back on and the first thread starts.
        vips_vector_set_enabled(FALSE);
        const VImage plainBlur = blurred();
        std::vector<VImage> plainReduced;
        for (int i = 0; i < 5; ++i) plainReduced.push_back(reduced(i));
        vips_vector_set_enabled(TRUE);

        const int threads = std::max(4, QThread::idealThreadCount());
        // A failed QVERIFY would return from the lambda and not from the test, so the workers
        // count their mismatches and the main thread judges the total after joining them.
        std::atomic<int> differing{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&, t] {
                // Each worker starts at its own number, so neighbouring threads work on different
                // reduction factors at about the same time. The comparison allows one level of
                // difference for the kernels' coarser arithmetic.
                for (int i = t; i < t + 80; ++i) {
                    if ((blurred() - plainBlur).abs().max() > 1) ++differing;
                    if ((reduced(i) - plainReduced[size_t(i % 5)]).abs().max() > 1) ++differing;
                }
            });
        for (std::thread& worker : workers) worker.join();
        QCOMPARE(differing.load(), 0);
    }

    // The picture is 5 × 3 and has no symmetry, so each of the eight orientation codes gives a
    // different result, and codes 5 to 8 also swap the sides to 3 × 5.
    void orientationMatchesAutorot() {
        const VImage small = texture(5, 3);
        for (int code = 1; code <= 8; ++code) {
            // The tag goes on a copy, which leaves the original untagged for applyOrientation,
            // where the code is passed as a number.
            VImage tagged = small.copy();
            tagged.set(VIPS_META_ORIENTATION, code);
            const QString in = path(QString("o%1.tif").arg(code)),
                          out = path(QString("o%1-up.tif").arg(code));
            save(tagged, in);
            mustRun("vips", {"autorot", in, out});
            const VImage expected = load(out);
            const VImage ours = applyOrientation(small, code);
            QCOMPARE(ours.width(), expected.width());
            QCOMPARE(ours.height(), expected.height());
            // Turning and mirroring move pixels without calculating new ones, and TIFF loses
            // nothing here, so the two results must be equal to the last level.
            QCOMPARE((ours - expected).abs().max(), 0.0);
        }
    }

    // The same photo is converted twice into the same place: the second run has to take the next
    // free name and leave the first output alone. The default quality of 0.85 is read back from
    // the file as 85.
    void convertKeepsMetadataAndNames() {
        ImageConvertConfig config;  // JPEG at 0.85
        const OperationResult first = runOperation<ImageConvertOperation>({m_photo}, &config);
        const OperationResult second = runOperation<ImageConvertOperation>({m_photo}, &config);
        QCOMPARE(QFileInfo(first.outputs.at(0).path()).fileName(), QString("photo (converted).jpg"));
        QCOMPARE(QFileInfo(second.outputs.at(0).path()).fileName(), QString("photo (converted) (1).jpg"));
        const QString out = first.outputs.at(0).path();
        QCOMPARE(tool("identify", {"-format", "%Q", out}), QString("85"));
        QCOMPARE(exifTag(out, "Orientation"), QString("6"));  // pixels untouched, tag travels
        QCOMPARE(exifTag(out, "Make"), QString("Zintu Camera"));
        QVERIFY(exifTag(out, "GPSLatitude").startsWith("52.51"));
        const VImage image = load(out);
        QCOMPARE(image.width(), 4000);
    }

    // Follows colour profile, bit depth and transparency through the formats. Whether the
    // wide-colour profile survives depends on the target: JPEG output is brought to sRGB, PNG
    // output keeps what came in.
    void convertColourAndDepth() {
        // A Display P3 JPEG becomes sRGB when written as JPEG, keeps its profile as PNG.
        const QString p3 = path("p3.jpg");
        save(texture(64, 48).icc_transform("p3", VImage::option()->set("input_profile", "srgb")), p3);
        QCOMPARE(tool("exiftool", {"-s3", "-ProfileDescription", p3}), QString("sP3C"));
        ImageConvertConfig config;
        const QString jpeg = runOne<ImageConvertOperation>(p3, config);
        QCOMPARE(tool("exiftool", {"-s3", "-ProfileDescription", jpeg}), QString("sRGB"));
        // The colours have been through two JPEG encodings and two conversions by now, so the test
        // asks for closeness; a file merely relabelled as sRGB would have visibly different
        // values.
        QVERIFY(psnr(load(jpeg), texture(64, 48)) > 30);
        config.targetFormat = ImageOutputFormat::png;
        const QString png = runOne<ImageConvertOperation>(p3, config);
        QCOMPARE(tool("exiftool", {"-s3", "-ProfileDescription", png}), QString("sP3C"));

        // 16 bits stay 16 bits in PNG; PNG takes no quality.
        const QString deep = path("deep.png");
        // Multiplying by 257 spreads 0 to 255 over the whole 16-bit range without a remainder,
        // since 255 × 257 = 65535. The second cast is needed because libvips widens the product
        // beyond 16 bits.
        save((texture(32, 32).cast(VIPS_FORMAT_USHORT) * 257)
                 .cast(VIPS_FORMAT_USHORT)
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16)),
             deep);
        const QString deepOut = runOne<ImageConvertOperation>(deep, config);
        QVERIFY(tool("vipsheader", {"-f", "format", deepOut}).contains("USHORT", Qt::CaseInsensitive));

        // A transparent PNG keeps its alpha as TIFF; HEIC output is a valid HEIF file.
        const QString clear = path("clear.png");
        // The added fourth band is zero everywhere, so the picture is wholly transparent; a count
        // of 4 bands in the TIFF shows that the alpha wasn't flattened away.
        save(texture(20, 20).bandjoin_const({0.0}), clear);
        config.targetFormat = ImageOutputFormat::tiff;
        QCOMPARE(tool("vipsheader", {"-f", "bands", runOne<ImageConvertOperation>(clear, config)}),
                 QString("4"));
        config.targetFormat = ImageOutputFormat::heic;
        const QString heic = runOne<ImageConvertOperation>(path("one.png"), config);
        QVERIFY(heic.endsWith("one (converted).heic"));
        mustRun("heif-info", {heic});
    }

    // Hands each operation the settings of another one. It must notice and refuse with its own
    // text, not read the object as if it were its own kind.
    void badConfigTexts() {
        ImageBorderConfig wrong;
        const QString in = path("one.png");
        // Returns an empty string when nothing is thrown, so an operation that accepts the wrong
        // settings fails the comparison.
        const auto reason = [&](auto run) -> QString {
            try {
                run();
            } catch (const OperationError& e) {
                return e.reason();
            }
            return {};
        };
        QCOMPARE(reason([&] { runOperation<ImageResizeOperation>({in}, &wrong); }),
                 QString("Bad resize config."));
        QCOMPARE(reason([&] { runOperation<ImageConvertOperation>({in}, &wrong); }),
                 QString("Bad convert config."));
        QCOMPARE(reason([&] { runOperation<ImageCropOperation>({in}, &wrong); }), QString("Bad config."));
        QCOMPARE(reason([&] { runOperation<ImageRotateFlipOperation>({in}, &wrong); }),
                 QString("Bad config."));
        // The border settings used so far are the right ones for the border operation, so it needs
        // a different kind to object to.
        ImageCropConfig other;
        QCOMPARE(reason([&] { runOperation<ImageBorderOperation>({in}, &other); }), QString("Bad config."));
    }

    // The mode is the number of an ImageResizeConfig mode: 0 fits the longest side, 1 takes a
    // percentage, 2 fits a box. The value is used by the first two; the box rows keep the
    // settings' default box.
    void resizeSizes_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<qint64>("value");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("longest 1920") << 0 << 4000 << 3000 << qint64(1920) << QSize(1920, 1440);
        QTest::newRow("50 percent") << 1 << 4000 << 3000 << qint64(50) << QSize(2000, 1500);
        // Both sides get one scale, the smaller of the two that fit: 1080 / 3000 = 0.36, and 4000
        // × 0.36 = 1440.
        QTest::newRow("fit box") << 2 << 4000 << 3000 << qint64(0) << QSize(1440, 1080);
        QTest::newRow("enlarge") << 0 << 1000 << 500 << qint64(1920) << QSize(1920, 960);
        // Half of 333 is 166.5, which rounds up to 167.
        QTest::newRow("half of 333") << 1 << 333 << 333 << qint64(50) << QSize(167, 167);
        // A longest side of 0 is raised to 1, a scale of 1/1000. The short side would come to half
        // a pixel and is still 1, so no side vanishes.
        QTest::newRow("side 0 counts as 1") << 0 << 1000 << 500 << qint64(0) << QSize(1, 1);
        QTest::newRow("portrait stored sideways") << 2 << 4032 << 3024 << qint64(0) << QSize(1440, 1080);
    }
    void resizeSizes() {
        QFETCH(int, mode);
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(qint64, value);
        QFETCH(QSize, expected);
        ImageResizeConfig config;
        config.mode = ImageResizeConfig::Mode(mode);
        if (mode == 0) config.longEdge = value;
        if (mode == 1) config.percent = double(value);
        const auto size = ImageResizeOperation::targetSize(w, h, config.scaleFactor(w, h));
        QVERIFY(size);
        QCOMPARE(QSize(int(size->first), int(size->second)), expected);
        // At this scale the width would be about 1.2e19, more than a signed 64-bit integer can
        // hold (about 9.2e18). The function then returns no size at all instead of an overflowed
        // one.
        QVERIFY(!ImageResizeOperation::targetSize(4000, 3000, 9.2e18 / 3000));
    }

    // Runs the resize on real files, first with default settings and then against another tool and
    // against the pixel limit.
    void resizeFile() {
        ImageResizeConfig config;
        const QString out = runOne<ImageResizeOperation>(m_photo, config);
        QCOMPARE(QFileInfo(out).fileName(), QString("photo (resized, 1920×1440).jpg"));
        QCOMPARE(tool("vipsheader", {"-f", "width", out}), QString("1920"));
        QCOMPARE(exifTag(out, "Orientation"), QString("6"));  // stored size scaled, tag kept
        QVERIFY(exifTag(out, "GPSLatitude").startsWith("52.51"));
        QCOMPARE(tool("identify", {"-format", "%Q", out}), QString("90"));

        // Close to what the standard tool makes of the same picture.
        const QString plain = path("plain.png");
        save(texture(1200, 900), plain);
        config.longEdge = 600;
        const QString ours = runOne<ImageResizeOperation>(plain, config);
        // vipsthumbnail puts the input's base name in place of %s, which gives thumb-plain.png.
        // The check asks for 35 dB and not equality, because the operation also sharpens a picture
        // it makes smaller.
        mustRun("vipsthumbnail", {"-s", "600", "-o", path("thumb-%s.png"), plain});
        const double quality = psnr(load(ours), load(path("thumb-plain.png")));
        QVERIFY2(quality >= 35, qPrintable(QString::number(quality)));

        // A size past the pixel limit is refused by the file's name and the size it would have.
        config.longEdge = 40000;
        // 1200 × 900 brought to a longest side of 40000 is 40000 × 30000, or 1200 megapixels. The
        // input itself is small, so it is the size of the result that is refused.
        try {
            runOperation<ImageResizeOperation>({plain}, &config);
            QFAIL("resized");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(),
                     QString("Zintu can't run this on these files. plain.png is too large to "
                             "process (1200 megapixels)."));
        }
    }

    void resizeFollowsTheRule_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("stored");
        QTest::addColumn<int>("mode");
        QTest::addColumn<qint64>("value");  // the longest side, the percentage, or the box's width
        QTest::addColumn<QSize>("expected");
        QTest::addColumn<int>("shrink");  // the JPEG decoder's reduction the rule allows
        QTest::newRow("JPEG, 0.48") << "rule.jpg" << QSize(4000, 3000) << 0 << qint64(1920)
                                    << QSize(1920, 1440) << 1;
        // A JPEG decoder can hand over a picture already halved, which saves work. From 2001 to
        // 500 is a reduction of 4.002, so after halving the filter still has 2.001 to do. In the
        // row above, 4000 to 1920 is 2.08, where halving would leave a mere 1.04, and the full
        // picture is expected to be decoded.
        QTest::newRow("odd JPEG, decoded at half size")
            << "rule-odd.jpg" << QSize(2001, 1333) << 0 << qint64(500) << QSize(500, 333) << 2;
        // The box of 640 × 480 applies to the sides as stored, not as shown: 640 / 1203 = 0.532 is
        // the tighter scale, and 901 × 0.532 = 479.3 gives 479.
        QTest::newRow("JPEG stored sideways, fitted")
            << "rule-6.jpg" << QSize(1203, 901) << 2 << qint64(640) << QSize(640, 479) << 1;
        QTest::newRow("odd PNG at 50%")
            << "rule.png" << QSize(333, 257) << 1 << qint64(50) << QSize(167, 129) << 1;
        QTest::newRow("16-bit PNG") << "rule-16.png" << QSize(301, 199) << 0 << qint64(150) << QSize(150, 99)
                                    << 1;
        QTest::newRow("PNG with alpha")
            << "rule-alpha.png" << QSize(257, 181) << 1 << qint64(50) << QSize(129, 91) << 1;
        QTest::newRow("PNG enlarged, not sharpened")
            << "rule-up.png" << QSize(120, 90) << 1 << qint64(200) << QSize(240, 180) << 1;
    }
    void resizeFollowsTheRule() {
        // The output against the rule computed with libvips's separate operations: the same within
        // one level for lossless outputs, and at least 40 dB for JPEGs (the same encoder on both).
        QFETCH(QString, file);
        QFETCH(QSize, stored);
        QFETCH(int, mode);
        QFETCH(qint64, value);
        QFETCH(QSize, expected);
        QFETCH(int, shrink);
        const QString in = path(file);
        VImage picture = photoLike(stored.width(), stored.height());
        // The file's name steers the set-up: "-16" makes it 16-bit, "alpha" adds transparency,
        // "-6" sets the sideways orientation and ".jpg" brings the tags. A new row has to follow
        // this naming to get the picture it means.
        if (file.contains("-16"))
            picture = (picture.cast(VIPS_FORMAT_USHORT) * 257)
                          .cast(VIPS_FORMAT_USHORT)
                          .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_RGB16));
        // Alpha climbs from clear at the left to nearly opaque at the right, so a resize that
        // ignored the weighting by alpha would go wrong by different amounts across the picture.
        if (file.contains("alpha"))
            picture = picture.bandjoin(
                (VImage::xyz(stored.width(), stored.height()).extract_band(0) * (255.0 / stored.width()))
                    .cast(VIPS_FORMAT_UCHAR));
        save(picture, in);
        const bool sideways = file.contains("-6");
        // Tags of three kinds are written, EXIF, XMP and IPTC, because a file stores them in
        // separate places and one kind could be lost while the others are kept.
        if (file.endsWith(".jpg"))
            mustRun("exiv2", {"-M", QString("set Exif.Image.Orientation %1").arg(sideways ? 6 : 1), "-M",
                              "set Exif.Image.Make Zintu Camera", "-M", "set Exif.GPSInfo.GPSLatitudeRef N",
                              "-M", "set Exif.GPSInfo.GPSLatitude 52/1 31/1 0/1", "-M",
                              "set Xmp.dc.title Dunes", "-M", "set Iptc.Application2.Keywords sand", in});

        // The row's value goes into all the fields that could take it, and the mode decides which
        // counts. The fixed height of 480 matters to the box mode alone.
        ImageResizeConfig config;
        config.mode = ImageResizeConfig::Mode(mode);
        config.longEdge = value;
        config.percent = double(value);
        config.width = value;
        config.height = 480;
        const QString out = runOne<ImageResizeOperation>(in, config);
        const QString size = QString("%1×%2").arg(expected.width()).arg(expected.height());
        QCOMPARE(QFileInfo(out).fileName(),
                 QFileInfo(in).completeBaseName() + " (resized, " + size + ")." + QFileInfo(in).suffix());
        const VImage ours = load(out);
        QCOMPARE(QSize(ours.width(), ours.height()), expected);
        QCOMPARE(ours.bands(), picture.bands());
        QCOMPARE(ours.format(), picture.format());

        // The reference has to start from the same decoded pixels as the operation. If the
        // decoder's reduction differed between the two, the filters would see different pictures
        // and the comparison would blame the resize.
        const VImage source = shrink > 1 ? VImage::new_from_file(QFile::encodeName(in).constData(),
                                                                 VImage::option()->set("shrink", shrink))
                                         : load(in);
        // Sharpening belongs to reductions; an enlarged picture is compared with the bare Lanczos
        // result.
        const bool smaller = expected.width() < stored.width();
        const VImage rule = resizedByTheRule(source, expected.width(), expected.height(), smaller);
        if (file.endsWith(".jpg")) {
            // At 40 dB the mean squared error is about 6.5, a typical difference of two to three
            // levels after both pictures have been encoded.
            const double quality = psnr(ours, asJpeg90(rule));
            QVERIFY2(quality >= 40, qPrintable(QString::number(quality)));
            QCOMPARE(exifTag(out, "Orientation"), QString::number(sideways ? 6 : 1));
            QCOMPARE(exifTag(out, "Make"), QString("Zintu Camera"));
            QVERIFY(exifTag(out, "GPSLatitude").startsWith("52.51"));
            QCOMPARE(exifTag(out, "Title"), QString("Dunes"));
            QCOMPARE(exifTag(out, "Keywords"), QString("sand"));
        } else {
            // One level means one step of the file's own format, so for the 16-bit picture the
            // tolerance is 1 in 65535.
            const double worst = (ours.cast(VIPS_FORMAT_DOUBLE) - rule.cast(VIPS_FORMAT_DOUBLE)).abs().max();
            QVERIFY2(worst <= 1, qPrintable(QString::number(worst)));
        }
    }

    // The largest rectangle of a ratio inside a picture, moved as near to a given centre as the
    // edges allow. Positions count from the bottom left.
    void cropRects_data() {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<int>("ratio");
        QTest::addColumn<QPointF>("centre");  // fractions from the bottom left
        QTest::addColumn<QRectF>("expected");
        using R = ImageCropConfig::Ratio;
        QTest::newRow("1:1") << QSizeF(4000, 3000) << int(R::square) << QPointF(0.5, 0.5)
                             << QRectF(500, 0, 3000, 3000);
        QTest::newRow("16:9") << QSizeF(4000, 3000) << int(R::sixteenNine) << QPointF(0.5, 0.5)
                              << QRectF(0, 375, 4000, 2250);
        QTest::newRow("4:3 whole") << QSizeF(4000, 3000) << int(R::fourThree) << QPointF(0.5, 0.5)
                                   << QRectF(0, 0, 4000, 3000);
        // 3000 × 9 / 16 = 1687.5 rounds to 1688, and the rest is split evenly: (4000 − 1688) / 2 =
        // 1156.
        QTest::newRow("9:16") << QSizeF(4000, 3000) << int(R::nineSixteen) << QPointF(0.5, 0.5)
                              << QRectF(1156, 0, 1688, 3000);
        QTest::newRow("portrait 16:9")
            << QSizeF(3000, 4000) << int(R::sixteenNine) << QPointF(0.5, 0.5) << QRectF(0, 1156, 3000, 1688);
        // The centre lies at 0.9 × 4000 = 3600, so a square of 3000 would like to start at 2100.
        // It is held back to 1000, the furthest start at which it still ends inside the picture.
        QTest::newRow("subject right")
            << QSizeF(4000, 3000) << int(R::square) << QPointF(0.9, 0.5) << QRectF(1000, 0, 3000, 3000);
    }
    void cropRects() {
        QFETCH(QSizeF, size);
        QFETCH(int, ratio);
        QFETCH(QPointF, centre);
        QFETCH(QRectF, expected);
        // The rows give the centre as fractions; they become pixels here, which is what cropRect
        // expects.
        const QRectF r = ImageCropOperation::cropRect(
            QRectF(QPointF(0, 0), size), ImageCropConfig::value(ImageCropConfig::Ratio(ratio)),
            QPointF(centre.x() * size.width(), centre.y() * size.height()));
        QCOMPARE(r, expected);
    }

    void cropFile() {
        // A bright blob at x = 0.9 pulls the square against the right edge.
        const QString blob = path("blob.png");
        // draw_circle paints straight into the image's own memory, so the lazily described black
        // picture is turned into real pixels first.
        VImage dark = VImage::black(400, 300, VImage::option()->set("bands", 3)).copy_memory();
        dark.draw_circle({255.0, 220.0, 40.0}, 360, 150, 25, VImage::option()->set("fill", true));
        save(dark.copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)), blob);
        ImageCropConfig config;
        const QString smart = runOne<ImageCropOperation>(blob, config);
        QCOMPARE(QFileInfo(smart).fileName(), QString("blob (cropped, 1:1).png"));
        const VImage cut = load(smart);
        QCOMPARE(cut.width(), 300);
        QCOMPARE(int(pixel(cut, 260, 150)[0]), 255);  // the blob, now 100 px further left
        // Without the search for a subject the square starts at 50, so column 260 shows the
        // original column 310. The blob begins at 360 − 25 = 335, and the point is black; in the
        // smart crop the square starts at 100 and the same column shows the blob's centre.
        config.smart = false;
        const VImage centred = load(runOne<ImageCropOperation>(blob, config));
        QCOMPARE(int(pixel(centred, 260, 150)[0]), 0);

        // Orientation 6 is cropped upright and written with orientation 1, other tags kept.
        config.ratio = ImageCropConfig::Ratio::sixteenNine;
        const QString photo = runOne<ImageCropOperation>(m_photo, config);
        QCOMPARE(QFileInfo(photo).fileName(), QString("photo (cropped, 16:9).jpg"));
        // Upright the photo is 3000 × 4000, so 16:9 keeps the whole width and 3000 × 9 / 16 =
        // 1687.5 rounds to 1688.
        QCOMPARE(tool("vipsheader", {"-f", "width", photo}), QString("3000"));
        QCOMPARE(tool("vipsheader", {"-f", "height", photo}), QString("1688"));
        // The pixels have been turned by now. If the tag still said 6, a viewer would turn the
        // picture a second time.
        QCOMPARE(exifTag(photo, "Orientation"), QString("1"));
        QCOMPARE(exifTag(photo, "Model"), QString("Z1"));

        // A line of pixels has no rectangle of a ratio in it: the person is told so.
        save(texture(1, 500), path("thin.png"));
        save(texture(1, 1), path("dot.png"));
        // The settings still ask for 16:9 from the photo above. Both pictures are one pixel wide,
        // and the message has to give the size of each.
        for (const auto& [name, size] : {std::pair{"thin.png", "1 × 500"}, std::pair{"dot.png", "1 × 1"}}) {
            try {
                runOne<ImageCropOperation>(path(name), config);
                QFAIL("cropped a 1 px image");
            } catch (const OperationError& e) {
                QCOMPARE(e.userMessage(), QString(name) + " is too small to crop (" + size + " pixels).");
            }
        }
    }

    void borderGeometry_data() {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("thickness");
        QTest::addColumn<bool>("pad");
        QTest::addColumn<QRect>("expected");  // canvas size, and the image's top-left place
        // The thickness is a share of the shorter side: 3000 × 0.05 = 150 on each edge, which
        // makes 4300 × 3300.
        QTest::newRow("default") << QSize(4000, 3000) << 0.05 << false << QRect(150, 150, 4300, 3300);
        // Padding comes after the border: the canvas becomes 4300 square and the picture sits
        // (4300 − 3000) / 2 = 650 from the top.
        QTest::newRow("pad") << QSize(4000, 3000) << 0.05 << true << QRect(150, 650, 4300, 4300);
        QTest::newRow("thick") << QSize(4000, 3000) << 0.25 << false << QRect(750, 750, 5500, 4500);
        QTest::newRow("1.5 rounds up") << QSize(30, 45) << 0.05 << false << QRect(2, 2, 34, 49);
        // The one spare row of an uneven split goes below the picture, so its top stays at 0. In
        // the next row the spare column goes to the left and moves the picture by 1. Both sides
        // are settled here because the two directions differ.
        QTest::newRow("odd row below") << QSize(101, 100) << 0.0 << true << QRect(0, 0, 101, 101);
        QTest::newRow("odd column left") << QSize(100, 101) << 0.0 << true << QRect(1, 0, 101, 101);
    }
    void borderGeometry() {
        QFETCH(QSize, size);
        QFETCH(double, thickness);
        QFETCH(bool, pad);
        QFETCH(QRect, expected);
        const auto g = ImageBorderOperation::borderGeometry(size.width(), size.height(), thickness, pad);
        QCOMPARE(QRect(int(g.left), int(g.top), int(g.canvasWidth), int(g.canvasHeight)), expected);
    }

    // Here the geometry is checked in written files, along with the colour showing through and the
    // limit on size. The one config object is changed step by step, so the red set at the start
    // holds to the end.
    void borderFile() {
        ImageBorderConfig config;
        config.color = QColor(255, 0, 0);
        save(texture(30, 45), path("small.png"));
        const QString out = runOne<ImageBorderOperation>(path("small.png"), config);
        QCOMPARE(QFileInfo(out).fileName(), QString("small (bordered).png"));
        const VImage framed = load(out);
        QCOMPARE(QSize(framed.width(), framed.height()), QSize(34, 49));
        QCOMPARE(pixel(framed, 0, 0), (std::vector<double>{255, 0, 0}));

        // Padding a 101 × 100 picture to a square adds the row below it.
        config.thickness = 0;
        config.padToSquare = true;
        save(VImage::black(101, 100, VImage::option()->set("bands", 3))
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
             path("wide.png"));
        const VImage square = load(runOne<ImageBorderOperation>(path("wide.png"), config));
        QCOMPARE(square.height(), 101);
        QCOMPARE(pixel(square, 50, 0)[0], 0.0);
        // The picture is black and the frame red, so a red value of 255 in row 100 and 0 in row 0
        // shows that the added row is the bottom one.
        QCOMPARE(pixel(square, 50, 100)[0], 255.0);

        // Transparent areas show the colour; orientation 6 is framed upright and written as 1.
        save(VImage::black(10, 10, VImage::option()->set("bands", 4))
                 .copy(VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
             path("clear-border.png"));
        // Four bands of zeros are a wholly transparent picture. With a thickness of 0.1 its border
        // is one pixel wide, so the point (5, 5) lies inside the picture, where the red has to
        // come through.
        config.padToSquare = false;
        config.thickness = 0.1;
        const VImage behind = load(runOne<ImageBorderOperation>(path("clear-border.png"), config));
        QCOMPARE(pixel(behind, 5, 5)[0], 255.0);

        // A picture at the pixel limit framed past it: refused by its size, before any decode.
        VImage::black(16384, 16384)
            .cast(VIPS_FORMAT_UCHAR)
            .pngsave(QFile::encodeName(path("limit.png")).constData(),
                     VImage::option()->set("compression", 1));
        // A border of 16384 × 0.05 ≈ 819 on each side makes 18022 × 18022, which is 325
        // megapixels. The input is itself within the limit, so the refusal must be based on the
        // canvas.
        config.thickness = 0.05;
        try {
            runOperation<ImageBorderOperation>({path("limit.png")}, &config);
            QFAIL("framed");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(),
                     QString("Zintu can't run this on these files. limit.png is too large to "
                             "process (325 megapixels)."));
        }
    }

    void rotateFlip() {
        // Stored 40 × 30 with orientation 6: upright it is 30 × 40; turning it 90° more gives
        // 40 × 30 turned 180° from the stored pixels.
        const QString sideways = path("sideways.jpg");
        const VImage stored = texture(40, 30);
        save(stored, sideways);
        mustRun("exiv2",
                {"-M", "set Exif.Image.Orientation 6", "-M", "set Exif.GPSInfo.GPSLatitudeRef S", sideways});
        ImageRotateFlipConfig config;
        // Choosing no rotation still bakes the stored orientation into the pixels: the width
        // becomes 30 and the tag 1, while the other tags travel along.
        config.rotation = ImageRotateFlipConfig::Rotation::none;
        const QString upright = runOne<ImageRotateFlipOperation>(sideways, config);
        QCOMPARE(QFileInfo(upright).fileName(), QString("sideways (rotated).jpg"));
        QCOMPARE(tool("vipsheader", {"-f", "width", upright}), QString("30"));
        QCOMPARE(exifTag(upright, "Orientation"), QString("1"));
        QCOMPARE(exifTag(upright, "GPSLatitudeRef"), QString("S"));
        QCOMPARE(tool("identify", {"-format", "%Q", upright}), QString("95"));

        config.rotation = ImageRotateFlipConfig::Rotation::cw90;
        const VImage turned = load(runOne<ImageRotateFlipOperation>(sideways, config));
        // Orientation 6 is a quarter turn clockwise and cw90 adds another, so the result is
        // compared with the stored pixels turned by 180°.
        QVERIFY(psnr(turned, stored.rot(VIPS_ANGLE_D180)) > 30);

        // Order: the turn first, then the mirror.
        const VImage grid = texture(6, 4);
        const VImage ours = ImageRotateFlipOperation::rotateAndFlip(
            grid, 1, ImageRotateFlipConfig::Rotation::ccw90, ImageRotateFlipConfig::Flip::vertical);
        QCOMPARE((ours - grid.rot(VIPS_ANGLE_D270).flip(VIPS_DIRECTION_VERTICAL)).abs().max(), 0.0);
        // The opposite order gives another picture, which proves that the equality above really
        // tells the two orders apart.
        QVERIFY((ours - grid.flip(VIPS_DIRECTION_VERTICAL).rot(VIPS_ANGLE_D270)).abs().max() > 0);
    }

    // A picture read in a type that is not written here is refused in this system's words, named
    // by the type.
    void typesReadButNotWrittenAreNamed_data() {
        // Rotating keeps the input's type, so it needs an encoder for whatever it was able to
        // read; these two types have a reader and no encoder here. The PPM's 18 bytes are 3 × 2
        // pixels of three bytes.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("type");
        QTest::newRow("PPM") << "a.ppm" << QByteArray("P6\n3 2\n255\n") + QByteArray(18, char(200)) << "PPM";
        QTest::newRow("SVG") << "a.svg"
                             << QByteArray(
                                    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3\" height=\"2\">"
                                    "<rect width=\"3\" height=\"2\"/></svg>")
                             << "SVG";
    }
    void typesReadButNotWrittenAreNamed() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, type);
        const QString file = path("unwritable/" + name);
        writeFile(file, bytes);
        ImageRotateFlipConfig config;
        try {
            runOne<ImageRotateFlipOperation>(file, config);
            QFAIL("written");
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), "Zintu can't run this on these files. " + type +
                                          " images can't be written on this computer.");
        }
    }

    // Conversion leaves the pixels as they are stored, so orientation 6 must arrive unchanged in
    // each format; losing it would lay the picture on its side. The loop walks the table of
    // formats, so one added there is tested too.
    void convertCarriesMetadataInEveryFormat() {
        ImageConvertConfig config;
        for (ImageOutputFormat format : allImageOutputFormats()) {
            config.targetFormat = format;
            const QString out = runOne<ImageConvertOperation>(path("sideways.jpg"), config);
            QVERIFY2(out.endsWith(" (converted)." + fileExtension(format)), qPrintable(out));
            QCOMPARE(exifTag(out, "Orientation"), QString("6"));
            QCOMPARE(exifTag(out, "GPSLatitudeRef"), QString("S"));
        }
    }

    void statusTexts() {
        save(texture(12, 10), path("status.png"));
        ImageConvertConfig convert;
        convert.targetFormat = ImageOutputFormat::tiff;
        QCOMPARE(statusAfter<ImageConvertOperation>(path("status.png"), convert),
                 QString("Converted status.png → TIFF"));
        ImageResizeConfig resize;
        // 24 is twice the longest side of this 12 × 10 picture, so the status also shows that an
        // enlargement reports the size it reached.
        resize.longEdge = 24;
        QCOMPARE(statusAfter<ImageResizeOperation>(path("status.png"), resize),
                 QString("Resized status.png → 24×20"));
        ImageCropConfig crop;
        QCOMPARE(statusAfter<ImageCropOperation>(path("status.png"), crop), QString("Cropped status.png"));
        ImageBorderConfig border;
        QCOMPARE(statusAfter<ImageBorderOperation>(path("status.png"), border),
                 QString("Bordered status.png"));
        ImageRotateFlipConfig rotate;
        QCOMPARE(statusAfter<ImageRotateFlipOperation>(path("status.png"), rotate),
                 QString("Rotated status.png"));

        // A CMYK picture gets its border in RGB.
        mustRun("convert", {"-size", "30x20", "xc:red", "-colorspace", "CMYK", path("cmyk.jpg")});
        // A canvas left in CMYK would have four bands.
        const QString framed = runOne<ImageBorderOperation>(path("cmyk.jpg"), border);
        QCOMPARE(tool("vipsheader", {"-f", "bands", framed}), QString("3"));
    }

    void extensionlessInputKeepsItsType() {
        // A JPEG named "scan" is written as JPEG, so its output is named .jpg.
        QFile::copy(path("whole.jpg"), path("scan"));
        ImageRotateFlipConfig config;
        const QString out = runOne<ImageRotateFlipOperation>(path("scan"), config);
        QCOMPARE(QFileInfo(out).fileName(), QString("scan (rotated).jpg"));
        // The name alone could mislead, so the loader that libvips picks from the content is
        // checked as well.
        QCOMPARE(tool("vipsheader", {"-f", "vips-loader", out}), QString("jpegload"));
    }

    void failedWriteLeavesNothing() {
        // A non-image and a truncated file fail that file only; nothing appears under an output name.
        ImageConvertConfig config;
        // The truncated file comes first on purpose: its failure must not keep the sound one after
        // it from being written. The run returns normally and lists the failure beside the output.
        const OperationResult result =
            runOperation<ImageConvertOperation>({path("cut.jpg"), path("one.png")}, &config);
        QCOMPARE(result.outputs.size(), 1);
        QCOMPARE(result.failures.size(), 1);
        QCOMPARE(result.failures.first().message, QString("Couldn't read cut.jpg."));
        QVERIFY(!QFile::exists(path("cut (converted).jpg")));
    }

    void memoryBudgetTakesTurns() {
        // Files are served in the order they ask; a file larger than the capacity runs alone; a
        // cancelled request gives its turn away.
        ImageMemoryBudget budget(100, 1000);
        // Declared after the budget, so they are destroyed before it and give back what they hold
        // while it still exists.
        std::optional<ImageMemoryBudget::Reservation> first = budget.reserve(60), second, third, large,
                                                      gaveUp;
        QVERIFY(first);
        // 60 more on top of the 60 held would exceed the capacity of 100, so this request has to
        // wait.
        std::thread b([&] { second = budget.reserve(60); });
        // Waiting until the request is seen in the queue fixes the order of arrival; without it
        // the next thread might ask first.
        QTRY_COMPARE_WITH_TIMEOUT(budget.waiting(), 1, kEventually);
        std::thread c([&] { third = budget.reserve(10); });  // would fit beside the first, but comes later
        QTRY_COMPARE_WITH_TIMEOUT(budget.waiting(), 2, kEventually);
        // The request for 10 would fit within the remaining 40, but letting it pass could starve
        // larger files for ever, so the amount held must not have moved.
        QCOMPARE(budget.held(), qint64(60));
        // Freeing the first 60 lets both waiting requests in, one after the other: 60 + 10 = 70.
        // The threads are joined before their results are read, as they write to variables of this
        // function.
        first.reset();
        b.join();
        c.join();
        QVERIFY(second && third);
        QCOMPARE(budget.held(), qint64(70));

        // 500 can never fit within 100. Such a request is let in once nobody else holds anything,
        // instead of waiting for ever.
        std::thread d([&] { large = budget.reserve(500); });
        QTRY_COMPARE_WITH_TIMEOUT(budget.waiting(), 1, kEventually);
        std::atomic<bool> cancel{false};
        // This request queues behind the large one and is withdrawn through its callback. It comes
        // back empty and leaves the queue, so it can't block those who ask later.
        std::thread e([&] { gaveUp = budget.reserve(5, [&] { return cancel.load(); }); });
        QTRY_COMPARE_WITH_TIMEOUT(budget.waiting(), 2, kEventually);
        cancel = true;
        e.join();
        QVERIFY(!gaveUp);
        QCOMPARE(budget.waiting(), 1);
        second.reset();
        QCOMPARE(budget.waiting(), 1);  // still 10 held by another file
        third.reset();
        d.join();
        QVERIFY(large);
        QCOMPARE(budget.held(), qint64(500));
    }

    // Inputs that made libvips's loader search spin, or that a loader must not be shown: each
    // fails at once with the file's own message, or converts when it is sound.
    void unsoundInputsFailFast_data() {
        // Each row is a file's content and the exact line the program should print for it.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");  // empty: converts
        const QByteArray svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"100\">"
            "<rect width=\"200\" height=\"100\" fill=\"red\"/><circle cx=\"50\" cy=\"50\" r=\"40\"/></svg>";
        const QByteArray svgz = gzipped(svg);
        QTest::newRow("svgz with bytes after its end") << "trail.svgz" << svgz + "bytes after the end"
                                                       << "Couldn't read trail.svgz.";
        QTest::newRow("truncated svgz")
            << "cut.svgz" << svgz.left(svgz.size() / 2) << "Couldn't read cut.svgz.";
        // Two gzip members in a row are a valid gzip file, yet they are refused here like any
        // other bytes after the first member's end.
        QTest::newRow("two gzip members") << "twice.svgz" << svgz + svgz << "Couldn't read twice.svgz.";
        QTest::newRow("gzip of text")
            << "text.svgz" << gzipped(QByteArray(300, 'a')) << "Couldn't read text.svgz.";
        // Forty megabytes of spaces pack into a small file, so its size on disk gives no hint; the
        // reader has to notice the amount while unpacking.
        QTest::newRow("svgz of 40 MB")
            << "vast.svgz" << gzipped(svg.left(60) + QByteArray(40 << 20, ' ') + "</svg>")
            << "Couldn't read vast.svgz.";
        // The name says PNG and the content is gzip, so this row shows that the content is looked
        // at and not the suffix.
        QTest::newRow("gzip named png") << "zipped.png" << svgz + "x"
                                        << "Couldn't read zipped.png.";
        QTest::newRow("empty") << "empty.png" << QByteArray() << "Couldn't read empty.png.";
        QTest::newRow("sound svgz") << "sound.svgz" << svgz << QString();
        QTest::newRow("sound svg") << "sound.svg" << svg << QString();
    }
    void unsoundInputsFailFast() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString dir = path("unsound");
        writeFile(dir + "/" + name, bytes);
        // runTool gives up (and the test fails) when the program is still busy after kEventually.
        const ToolRun run =
            runTool(zintuBinary(), {"run", "image.convert", dir + "/" + name}, {}, kEventually);
        if (message.isEmpty()) {
            QCOMPARE(run.exitCode, 0);
            const QString out = QString::fromUtf8(run.out).trimmed();
            QCOMPARE(tool("vipsheader", {"-f", "width", out}), QString("200"));
            // The point (150, 50) lies in the red rectangle and well outside the circle, which
            // ends at x = 90.
            const std::vector<double> red = pixel(load(out), 150, 50);  // drawn by the SVG renderer
            QVERIFY(red[0] > 240 && red[1] < 20);
        } else {
            QCOMPARE(run.exitCode, 1);
            QCOMPARE(QString::fromUtf8(run.err).trimmed(), message);
        }
        // libvips's own search, which the window's thumbnails use, gives up on it as quickly (a
        // search that spins is left behind: the test has failed).
        auto found = std::make_shared<std::promise<bool>>();
        // The thread is detached and may outlive this slot, so the promise is shared and the file
        // name copied into it; a reference to a local variable could be left dangling.
        std::future<bool> search = found->get_future();
        std::thread([found, file = QFile::encodeName(dir + "/" + name)] {
            found->set_value(vips_foreign_find_load(file.constData()) != nullptr);
            // A failed search leaves its text in libvips's error buffer, where it would turn up in
            // the message of some later, unrelated error.
            vips_error_clear();
        }).detach();
        QVERIFY(search.wait_for(std::chrono::milliseconds(kEventually)) == std::future_status::ready);
        // For a file that should fail, finding a loader is wrong. For a sound one either answer is
        // accepted, because the conversion above has already proved it readable.
        QVERIFY(!search.get() || message.isEmpty());
    }

    // Loaders attach some metadata (HEIF's colour profile and EXIF) as bytes that live only as long
    // as the loader's own image: a frame must own copies.
    void metadataOutlivesTheLoader_data() {
        QTest::addColumn<QString>("type");
        QTest::newRow("AVIF") << "image/avif";
        QTest::newRow("HEIC") << "image/heic";
    }
    void metadataOutlivesTheLoader() {
        QFETCH(QString, type);
        // Whether these formats can be written depends on the codecs installed, so a machine
        // without one skips the row instead of failing.
        if (!canWriteImageType(type)) QSKIP("no encoder for this type here");
        const QString stem = type.mid(6);
        const QString jpeg = path(stem + "-p3.jpg"), file = path(stem + "-p3." + stem);
        // The picture goes through a JPEG first, because there exiv2 can add the orientation;
        // loading that JPEG then carries both the profile and the EXIF data into the HEIF file.
        save(texture(64, 48).icc_transform("p3", VImage::option()->set("input_profile", "srgb")), jpeg);
        mustRun("exiv2", {"-M", "set Exif.Image.Orientation 6", jpeg});
        load(jpeg).heifsave(
            QFile::encodeName(file).constData(),
            VImage::option()->set("compression", stem == "avif" ? "av1" : "hevc")->set("Q", 95));
        QCOMPARE(exifTag(file, "Orientation"), QString("6"));
        const QByteArray profile = mustRun("exiftool", {"-b", "-ICC_Profile", file});
        QVERIFY(profile.size() > 100);

        {
            // By the time loadImageFrame has returned, its loader is finished. Profile bytes that
            // were merely borrowed would be gone, so they are compared in full with what exiftool
            // extracts from the file.
            const ImageFrame frame = loadImageFrame(file, 0);
            size_t length = 0;
            const void* data = frame.image.get_blob(VIPS_META_ICC_NAME, &length);
            QCOMPARE(QByteArray(static_cast<const char*>(data), qsizetype(length)), profile);
            QCOMPARE(frame.properties.orientation(), 6);
        }
        // Converted to sRGB through its own profile; turned upright by the rewrite.
        ImageConvertConfig convert;
        const QString srgb = runOne<ImageConvertOperation>(file, convert);
        QCOMPARE(tool("exiftool", {"-s3", "-ProfileDescription", srgb}), QString("sRGB"));
        // Two lossy encodings and a colour conversion lie between the two pictures, which is why
        // the limit is lower than in the other conversions.
        QVERIFY(psnr(load(srgb), texture(64, 48)) > 28);
        ImageRotateFlipConfig rotate;
        rotate.rotation = ImageRotateFlipConfig::Rotation::none;
        const QString upright = runOne<ImageRotateFlipOperation>(file, rotate);
        // The stored picture is 64 × 48 with a quarter turn, so upright it is 48 wide. A turn
        // doesn't alter colours, so the profile must come through byte for byte.
        QCOMPARE(tool("vipsheader", {"-f", "width", upright}), QString("48"));
        QCOMPARE(mustRun("exiftool", {"-b", "-ICC_Profile", upright}), profile);
    }

    // The untrusted loaders: those an image operation needs run on sound files and fail cleanly on
    // hostile ones; the others are refused by name, as are the formats only ImageMagick reads. BMP,
    // which libvips reads only through ImageMagick, is Qt's to decode.
    void untrustedFormats_data() {
        // Each row gives the start of a file in some format, and the message it should lead to.
        // Where the format is refused by name, zeros after the signature are enough, as
        // recognising it is all that is needed.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");  // empty: converts to a 3 × 2 JPEG
        const QByteArray zeros(64, '\0');
        const QString magick =
            ": the only reader for them here is ImageMagick, which Zintu never gives files "
            "from outside.";
        const QString unsafe = ": their decoder isn't safe with files from outside.";
        const QString prefix = "Zintu can't run this on these files. ";
        QTest::newRow("OpenEXR without a header")
            << "a.exr" << QByteArray("v/1\x01", 4) + zeros << "Couldn't read a.exr.";
        QTest::newRow("JPEG 2000") << "a.jp2" << QByteArray("\0\0\0\x0CjP  \x0D\x0A\x87\x0A", 12) + zeros
                                   << prefix + "JPEG 2000 images (a.jp2) aren't opened" + unsafe;
        QTest::newRow("JPEG XL") << "a.jxl" << QByteArray("\xFF\x0A", 2) + zeros
                                 << prefix + "JPEG XL images (a.jxl) aren't opened" + unsafe;
        QTest::newRow("FITS") << "sky.fits" << QByteArray("SIMPLE  =                    T") + zeros
                              << prefix + "FITS images (sky.fits) aren't opened" + unsafe;
        // An icon directory is refused by name; the commonest TGA starts with the same four bytes
        // and, having no signature, is a file that can't be read, not an icon.
        QTest::newRow("ICO") << "a.ico"
                             << QByteArray("\0\0\x01\0\x01\0\x03\x02\0\0\x01\0\x20\0\x30\0\0\0\x16\0\0\0",
                                           22) +
                                    zeros
                             << prefix + "ICO images (a.ico) aren't opened" + magick;
        // 18 bytes of header and 3 × 2 pixels of three bytes: a well-formed picture, so the
        // refusal is due to the type and not to damage.
        QTest::newRow("TGA") << "g.tga"
                             << QByteArray("\0\0\x02\0\0\0\0\0\0\0\0\0\x03\0\x02\0\x18\0", 18) +
                                    QByteArray(3 * 2 * 3, char(90))
                             << "Couldn't read g.tga.";
        // BMP is read by Qt's decoder once its headers hold against the file. A 40-byte header, its
        // palette, then `data`.
        const auto bmp = [](qint32 width, qint32 height, const QByteArray& data, quint16 depth = 24,
                            quint32 compression = 0, const QByteArray& palette = {}) -> QByteArray {
            QByteArray out("BM");
            // BMP stores numbers with the least significant byte first, the opposite of PNG:
            // put(54, 4) appends 36 00 00 00 in hexadecimal.
            const auto put = [&out](quint32 value, int bytes) {
                for (int i = 0; i < bytes; ++i) out.append(char(value >> (8 * i)));
            };
            // The pixels start after 14 bytes of file header, 40 of picture header and the
            // palette, so a picture without a palette has them at 54.
            const quint32 offset = 54 + quint32(palette.size());
            put(offset + quint32(data.size()), 4), put(0, 4), put(offset, 4);
            // A negative height is written as its unsigned bit pattern and means that the rows run
            // from top to bottom, as in the row "down.bmp".
            put(40, 4), put(quint32(width), 4), put(quint32(height), 4), put(1, 2), put(depth, 2);
            put(compression, 4), put(quint32(data.size()), 4), put(2835, 4), put(2835, 4), put(0, 4),
                put(0, 4);
            return out + palette + data;
        };
        const QByteArray rows(2 * 12, char(120));  // two rows of three pixels, padded to 12 bytes
        QTest::newRow("BMP") << "a.bmp" << bmp(3, 2, rows) << QString();
        QTest::newRow("BMP top down") << "down.bmp" << bmp(3, -2, rows) << QString();
        // The data reads: three pixels of colour 1, end of line, three pixels of colour 2, end of
        // picture. The length is given with the bytes because the literal contains zeros, at which
        // it would otherwise end.
        QTest::newRow("BMP run lengths")
            << "rle.bmp"
            << bmp(3, 2, QByteArray("\x03\x01\0\0\x03\x02\0\x01", 8), 8, 1, QByteArray(256 * 4, char(90)))
            << QString();
        QTest::newRow("BMP without its last row")
            << "cut.bmp" << bmp(3, 2, rows.left(12)) << "Couldn't read cut.bmp.";
        QTest::newRow("BMP of 48 bits a pixel")
            << "deep.bmp" << bmp(3, 2, rows, 48) << "Couldn't read deep.bmp.";
        QTest::newRow("BMP without a header")
            << "a.bmp" << QByteArray("BM") + zeros << "Couldn't read a.bmp.";
        // 65536 × 65536 is 4295 megapixels. With run lengths the size of the data says nothing
        // about the size of the picture, so the size limit has to refuse it. The uncompressed PPM
        // below announces nearly as much, but is too short for its own header and is reported as
        // unreadable.
        QTest::newRow("BMP declaring 4 gigapixels")
            << "vast.bmp" << bmp(65536, 65536, QByteArray("\0\x01", 2), 8, 1, QByteArray(256 * 4, '\0'))
            << prefix + "vast.bmp is too large to process (4295 megapixels).";
        QTest::newRow("PSD") << "a.psd" << QByteArray("8BPS") + zeros
                             << prefix + "PSD images (a.psd) aren't opened" + magick;
        QTest::newRow("Netpbm text") << "text.ppm" << QByteArray("P3\n3 2\n255\n") + QByteArray(18 * 2, '1')
                                     << prefix +
                                            "Netpbm text images (text.ppm) aren't opened: Zintu reads the "
                                            "binary Netpbm formats only.";
        const QByteArray pixels(3 * 2 * 3, char(200));
        QTest::newRow("binary PPM") << "a.ppm" << QByteArray("P6\n# made here\n3 2\n255\n") + pixels
                                    << QString();
        // A maximum above 255 means two bytes per value, so six grey pixels take twelve bytes.
        QTest::newRow("16-bit PGM") << "a.pgm" << QByteArray("P5\n3 2\n65535\n") + QByteArray(12, char(0xC8))
                                    << QString();
        QTest::newRow("PPM with a negative width")
            << "neg.ppm" << QByteArray("P6\n-3 2\n255\n") + pixels << "Couldn't read neg.ppm.";
        // 4294967299 is 2^32 + 3. Cut down to 32 bits it would be 3, and the data would fit
        // perfectly, so the number has to be read without wrapping.
        QTest::newRow("PPM with a width past 2^32")
            << "wrap.ppm" << QByteArray("P6\n4294967299 2\n255\n") + pixels << "Couldn't read wrap.ppm.";
        QTest::newRow("PPM cut short")
            << "cut.ppm" << QByteArray("P6\n3 2\n255\n") + pixels.left(10) << "Couldn't read cut.ppm.";
        QTest::newRow("PPM declaring 4 gigapixels")
            << "vast.ppm" << QByteArray("P5\n65535 65535\n255\n") + zeros << "Couldn't read vast.ppm.";
        const QByteArray svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\"";
        QTest::newRow("SVG") << "a.svg"
                             << svg + " width=\"3\" height=\"2\"><rect width=\"3\" height=\"2\"/></svg>"
                             << QString();
        QTest::newRow("SVG declaring 10 gigapixels")
            << "vast.svg" << svg + " width=\"100000\" height=\"100000\"/>"
            << prefix + "vast.svg is too large to process (10000 megapixels).";
        // Each group draws the one before it three times, so 24 levels ask for 3^24, about 282
        // billion, rectangles from a file of a few kilobytes. The declared size is a harmless 9 ×
        // 9, so the size limit can't catch it.
        QByteArray uses;
        for (int i = 1; i < 25; ++i)
            uses += QString(
                        "<g id=\"l%1\"><use xlink:href=\"#l%2\"/><use xlink:href=\"#l%2\"/><use "
                        "xlink:href=\"#l%2\"/></g>")
                        .arg(i)
                        .arg(i - 1)
                        .toUtf8();
        QTest::newRow("SVG of 3^24 uses")
            << "uses.svg"
            << svg +
                   " width=\"9\" height=\"9\"><defs><rect id=\"l0\" width=\"1\" "
                   "height=\"1\"/>" +
                   uses + "</defs><use xlink:href=\"#l24\"/></svg>"
            << "Couldn't read uses.svg.";
    }
    void untrustedFormats() {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = path("formats/" + name);
        writeFile(file, bytes);
        // Every picture reaches the reader, which says why it is not opened.
        QVERIFY(ImageConvertOperation::descriptor.accepts.admits(inputsFor({file})));
        ImageConvertConfig config;
        // Both outcomes are checked: a row with a message must not get past the conversion, and
        // the handler compares the text, so a sound row that fails is caught by its empty
        // expectation.
        try {
            const VImage out = load(runOne<ImageConvertOperation>(file, config));
            QVERIFY2(message.isEmpty(), "converted");
            QCOMPARE(QSize(out.width(), out.height()), QSize(3, 2));
        } catch (const OperationError& e) {
            QCOMPARE(e.userMessage(), message);
        }
    }

    // Masks are 255 where an effect applies and 0 where it doesn't. Regions are fractions of the
    // picture, so one region serves any size.
    void regionMasks() {
        using namespace RegionEffect;
        QCOMPARE(modeFromRawValue("Pixelate"), Mode::pixelate);
        QVERIFY(!modeFromRawValue("blur"));
        const QList<QRectF> regions{QRectF(0, 0, 0.5, 0.25)};
        const VImage rect = rectangleMask(regions, 100, 100, 0);
        QCOMPARE(pixel(rect, 10, 10)[0], 255.0);  // left half of the top quarter
        QCOMPARE(pixel(rect, 60, 10)[0], 0.0);
        QCOMPARE(pixel(rect, 10, 30)[0], 0.0);
        // The same region is read from the bottom edge here and from the top edge in the rectangle
        // mask: y from 0 to 0.25 covers rows 75 to 100. The ellipse is centred near (25, 88), and
        // (1, 76) is a corner of its box that it doesn't reach.
        const VImage ellipse = ellipseMask(regions, 100, 100, 0, 1);
        QCOMPARE(pixel(ellipse, 25, 88)[0], 255.0);  // inscribed in the left half of the bottom quarter
        QCOMPARE(pixel(ellipse, 25, 12)[0], 0.0);
        QCOMPARE(pixel(ellipse, 1, 76)[0], 0.0);
        // A region wholly outside the picture marks nothing, and a fractional width is cut down:
        // 100.9 gives 100 columns.
        QCOMPARE(rectangleMask({QRectF(2, 2, 1, 1)}, 50, 50, 0).max(), 0.0);
        QCOMPARE(rectangleMask({}, 100.9, 40, 0).width(), 100);
        const VImage soft = rectangleMask(regions, 100, 100, 3);
        // The region ends at column 50, so with softening that column must be somewhere between
        // full and nothing. The small softening on the next line must still leave the middle at
        // 255.
        QVERIFY(pixel(soft, 50, 12)[0] > 0 && pixel(soft, 50, 12)[0] < 255);
        QCOMPARE(rectangleMask(regions, 100, 100, 0.5).max(), 255.0);

        const VImage image = texture(100, 100);
        // An empty mask has to give back the same pixels, not nearly the same ones, even at a
        // strength that would clearly blur.
        QCOMPARE((apply(image, Mode::blur, rectangleMask({}, 100, 100, 0), 0.6) - image).abs().max(), 0.0);
        const VImage pixelated = apply(image, Mode::pixelate, rect, 1.0);
        QCOMPARE(pixel(pixelated, 60, 60), pixel(image, 60, 60));  // outside the mask
        QVERIFY(pixel(pixelated, 1, 1) != pixel(image, 1, 1));
    }

    void previewThumbnail() {
        // The thumbnail is turned upright and brought to a longest side of 1000: 3000 × 4000
        // becomes 750 × 1000. The 600 × 400 picture below is smaller than that and isn't enlarged.
        const auto big = LiveAdjustPreview::loadThumbnail(m_photo);
        QVERIFY(big);
        QCOMPARE(QSize(big->width(), big->height()), QSize(750, 1000));  // upright portrait
        save(texture(600, 400), path("mid.png"));
        const auto mid = LiveAdjustPreview::loadThumbnail(path("mid.png"));
        QCOMPARE(QSize(mid->width(), mid->height()), QSize(600, 400));
        QVERIFY(!LiveAdjustPreview::loadThumbnail(path("notes.txt")));
    }

    void previewFollowsSettings() {
        LiveAdjustPreview preview;
        ImageBorderConfig config;
        config.color = QColor(0, 0, 255);
        // The spy is in place before the source is set. The image arrives later, through the event
        // loop, so its signal can't slip by unseen.
        QSignalSpy shown(&preview, &LiveAdjustPreview::imageChanged);
        preview.setConfig(&config);
        preview.setSource(path("mid.png"));
        QVERIFY(shown.wait(kEventually));
        // The border is 5 percent of 400, which is 20 on each side: 600 + 40 by 440.
        QCOMPARE(preview.image().size(), QSize(640, 440));
        // The border's width on a 400 px shorter side is 20 px: the bottom-left corner is blue.
        QCOMPARE(preview.image().pixelColor(0, 439), QColor(0, 0, 255));
        config.color = QColor(0, 255, 0);
        // Assigning the field tells nobody; the preview learns of the change from this signal. Two
        // changes follow one another without a pause, and the check waits for the colour to arrive
        // however many pictures are drawn on the way. The point stays within the frame when it
        // grows to 40 pixels.
        Q_EMIT config.changed();
        config.thickness = 0.1;
        Q_EMIT config.changed();
        QTRY_COMPARE_WITH_TIMEOUT(preview.image().pixelColor(0, 439), QColor(0, 255, 0), kEventually);
        QVERIFY(preview.imageUrl().toString().startsWith("image://zintu-preview/"));
    }

    // The panel gives the focus to a view's first control; Tab then follows reading order through
    // the view's controls (those of the mode shown).
    void viewsTabInReadingOrder_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QObject*>("config");
        QTest::addColumn<QStringList>("expected");
        // The settings are created before the rows run and have to last until they have; the test
        // object is their parent and deletes them at the end.
        auto* convert = new ImageConvertConfig(this);
        QStringList formats;
        for (const QVariant& option : ImageConvertConfig::formatOptions())
            formats.append(option.toMap().value("label").toString());
        // The quality slider is part of the tab order just when the chosen format has a quality,
        // so the expectation asks the settings and doesn't assume it.
        if (convert->showsQuality()) formats.append("slider");
        QTest::newRow("convert") << "ImageConvertConfigView" << static_cast<QObject*>(convert) << formats;
        QTest::newRow("resize") << "ImageResizeConfigView"
                                << static_cast<QObject*>(new ImageResizeConfig(this))
                                << (ImageResizeConfig::modeLabels() << "longEdgeField");
        QTest::newRow("crop") << "ImageCropConfigView" << static_cast<QObject*>(new ImageCropConfig(this))
                              << (ImageCropConfig::ratioLabels() << "Smart — keep the subject in frame");
        QTest::newRow("rotate") << "ImageRotateFlipConfigView"
                                << static_cast<QObject*>(new ImageRotateFlipConfig(this))
                                << (ImageRotateFlipConfig::rotationLabels() +
                                    ImageRotateFlipConfig::flipLabels());
        QTest::newRow("border") << "ImageBorderConfigView"
                                << static_cast<QObject*>(new ImageBorderConfig(this))
                                << QStringList{"colorSwatch", "Pad to square", "slider"};
    }
    void viewsTabInReadingOrder() {
        QFETCH(QString, view);
        QFETCH(QObject*, config);
        QFETCH(QStringList, expected);
        // The engine and the window are declared before the item, so they are destroyed after it,
        // as it needs both while it lives.
        QQmlEngine engine;
        QQuickWindow window;
        QQmlComponent component(&engine, QUrl("qrc:/Zintu/Image/" + view + ".qml"));
        std::unique_ptr<QQuickItem> item(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            {{"config", QVariant::fromValue(config)}, {"inputs", QStringList{path("mid.png")}}})));
        QVERIFY2(item, qPrintable(component.errorString()));
        // This places the item in the window for drawing and focus. The unique_ptr remains its
        // owner, so it can be removed before the window.
        item->setParentItem(window.contentItem());
        item->setWidth(420);
        window.resize(440, 480);
        window.show();
        // Key presses reach the controls of a window that is on screen, so the test waits for it
        // to be shown.
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        QVERIFY(QMetaObject::invokeMethod(item.get(), "focusFirstField"));
        QList<QQuickItem*> chain;
        QStringList names;
        // Follows the focus until it returns to a control already seen, which closes the circle.
        // The limit of 40 ends the loop if Tab should never come round, and the comparison of
        // names then fails.
        for (QQuickItem* focused = window.activeFocusItem();
             focused && !chain.contains(focused) && chain.size() < 40; focused = window.activeFocusItem()) {
            chain.append(focused);
            // A control is named by its object name, else by its text; a slider has neither, so it
            // is recognised by its type.
            QString name = focused->objectName();
            if (name.isEmpty()) name = focused->property("text").toString();
            if (name.isEmpty() && focused->inherits("QQuickSlider")) name = "slider";
            names.append(name);
            QTest::keyClick(&window, Qt::Key_Tab);
        }
        QCOMPARE(names, expected);
        for (qsizetype i = 1; i < chain.size(); ++i)
            QVERIFY2(readsBefore(chain[i - 1], chain[i]), qPrintable(names[i]));
        // The scene graph lets go of the view's textures in the next frame the window renders.
        item.reset();
        window.grabWindow();
    }

    // The preview shows the picture framed as the written file is: the whole canvas, the frame
    // on every side, the picture where the output has it.
    void previewFramesLikeTheOutput_data() {
        QTest::addColumn<bool>("pad");
        QTest::addColumn<QMargins>("frame");  // left, top, right, bottom
        // The border is 5 percent of the shorter side, 20 pixels, for a canvas of 640 × 440.
        // Padding raises the height to 640, and (640 − 400) / 2 = 120 remains above and below.
        QTest::newRow("border") << false << QMargins(20, 20, 20, 20);
        QTest::newRow("pad to square") << true << QMargins(20, 120, 20, 120);
    }
    void previewFramesLikeTheOutput() {
        QFETCH(bool, pad);
        QFETCH(QMargins, frame);
        save(texture(600, 400), path("framed.png"));
        ImageBorderConfig config;
        config.color = QColor(0, 0, 255);  // a colour the texture never has
        config.padToSquare = pad;
        const auto base = LiveAdjustPreview::loadThumbnail(path("framed.png"));
        QVERIFY(base);
        const QImage shown = LiveAdjustPreview::render(*base, config.previewTransform());
        QCOMPARE(shown.size(), QSize(600, 400).grownBy(frame));

        // The frame's width on each side, counted from the edge through the middle of the canvas.
        const auto isFrame = [&](int x, int y) { return shown.pixelColor(x, y) == QColor(0, 0, 255); };
        // Counting inwards along the two middle lines stops at the first pixel that isn't pure
        // blue. A picture shifted by a single pixel would give unequal counts on opposite sides.
        const int midX = shown.width() / 2, midY = shown.height() / 2;
        int left = 0, right = 0, top = 0, bottom = 0;
        while (left < shown.width() && isFrame(left, midY)) ++left;
        while (right < shown.width() && isFrame(shown.width() - 1 - right, midY)) ++right;
        while (top < shown.height() && isFrame(midX, top)) ++top;
        while (bottom < shown.height() && isFrame(midX, shown.height() - 1 - bottom)) ++bottom;
        QCOMPARE(QMargins(left, top, right, bottom), frame);

        // The written file, pixel for pixel.
        const VImage written = load(runOne<ImageBorderOperation>(path("framed.png"), config));
        QCOMPARE(QSize(written.width(), written.height()), shown.size());
        const QImage rgba = shown.convertToFormat(QImage::Format_RGB888);
        // QImage may pad its rows to multiples of four bytes, while libvips expects them without
        // gaps. 640 × 3 = 1920 divides by four, so there is no padding; another width might need
        // the rows copied one by one.
        QCOMPARE(rgba.bytesPerLine(), rgba.width() * 3);
        // libvips doesn't copy this memory, so the QImage has to stay alive and unchanged for as
        // long as the picture is in use.
        const VImage preview =
            VImage::new_from_memory(const_cast<uchar*>(rgba.constBits()), size_t(rgba.sizeInBytes()),
                                    rgba.width(), rgba.height(), 3, VIPS_FORMAT_UCHAR);
        // A 600 × 400 input isn't scaled down for the preview, so the preview and the file can be
        // expected to match exactly.
        QCOMPARE((preview.cast(VIPS_FORMAT_INT) - written.cast(VIPS_FORMAT_INT)).abs().max(), 0.0);
    }

    void viewTexts() {
        ImageConvertConfig config;
        QCOMPARE(config.qualityText(), QString("85"));
        // The figure is cut off, not rounded: in floating point 0.57 × 100 comes to
        // 56.99999999999999, shown as 56, and 0.299 is shown as 29.
        config.quality = 0.57;
        QCOMPARE(config.qualityText(), QString("56"));
        config.quality = 0.299;
        QCOMPARE(config.qualityText(), QString("29"));
        ImageResizeConfig resize;
        QCOMPARE(resize.percentText(), QString("50%"));
    }

    void configViewsLoad_data() {
        QTest::addColumn<QString>("view");
        QTest::addColumn<QObject*>("config");
        QTest::newRow("convert") << "ImageConvertConfigView"
                                 << static_cast<QObject*>(new ImageConvertConfig(this));
        QTest::newRow("resize") << "ImageResizeConfigView"
                                << static_cast<QObject*>(new ImageResizeConfig(this));
        QTest::newRow("crop") << "ImageCropConfigView" << static_cast<QObject*>(new ImageCropConfig(this));
        QTest::newRow("rotate") << "ImageRotateFlipConfigView"
                                << static_cast<QObject*>(new ImageRotateFlipConfig(this));
        QTest::newRow("border") << "ImageBorderConfigView"
                                << static_cast<QObject*>(new ImageBorderConfig(this));
    }
    // Loads each view with its real settings object and then checks what is special to that kind;
    // the casts further down pick out the part that applies.
    void configViewsLoad() {
        QFETCH(QString, view);
        QFETCH(QObject*, config);
        QQmlEngine engine;
        QQmlComponent component(&engine, QUrl("qrc:/Zintu/Image/" + view + ".qml"));
        QVERIFY2(component.isReady(), qPrintable(component.errorString()));
        std::unique_ptr<QObject> object(component.createWithInitialProperties(
            {{"config", QVariant::fromValue(config)}, {"inputs", QStringList{path("mid.png")}}}));
        QVERIFY2(object, qPrintable(component.errorString()));
        QCOMPARE(object->property("config").value<QObject*>(), config);
        if (auto* convert = qobject_cast<ImageConvertConfig*>(config)) {
            auto* row = object->findChild<QQuickItem*>("qualityRow");
            QVERIFY(row);
            QVERIFY(row->isVisible());
            // PNG has no quality, so its row disappears, but the value behind it must stay at 0.85
            // and be there again when HEIC brings the row back.
            convert->setTargetFormatRaw("png");
            QVERIFY(!row->isVisible());
            QCOMPARE(convert->quality, 0.85);
            convert->setTargetFormatRaw("heic");
            QVERIFY(row->isVisible());
            // A click on a segment reports the choice to the configuration.
            QObject* tiff = findText(qobject_cast<QQuickItem*>(object.get()), "TIFF");
            QVERIFY(tiff);
            // The view isn't in a window here, so there is nothing to click with a mouse; raising
            // the button's own signal takes the same path through the view.
            QVERIFY(QMetaObject::invokeMethod(tiff, "clicked"));
            QCOMPARE(convert->targetFormat, ImageOutputFormat::tiff);
            QVERIFY(tiff->property("highlighted").toBool());
            QVERIFY(!row->isVisible());
        }
        if (auto* resize = qobject_cast<ImageResizeConfig*>(config)) {
            // Each mode shows its own setting and no other.
            const QList<QPair<ImageResizeConfig::Mode, QString>> rows{
                {ImageResizeConfig::Mode::longestSide, "longEdgeRow"},
                {ImageResizeConfig::Mode::percent, "percentRow"},
                {ImageResizeConfig::Mode::fitBox, "boxRow"}};
            // All three rows are looked at in each mode, so a row that stays visible after its
            // mode has been left is found too.
            for (const auto& [mode, shown] : rows) {
                resize->mode = mode;
                Q_EMIT resize->changed();
                for (const auto& [other, name] : rows)
                    QVERIFY2(object->findChild<QQuickItem*>(name)->isVisible() == (other == mode),
                             qPrintable(shown + u' ' + name));
            }
        }
        if (auto* resize = qobject_cast<ImageResizeConfig*>(config)) {
            // A side is written as it is typed, so a run started with Return (which never reaches
            // the field) takes it; text that is no number gives the field the value back.
            resize->mode = ImageResizeConfig::Mode::longestSide;
            Q_EMIT resize->changed();
            QObject* side = object->findChild<QObject*>("longEdgeField");
            QVERIFY(side);
            // Setting the text from code doesn't count as typing, so the signal that the field
            // sends while being typed in is raised by hand.
            side->setProperty("text", "1200");
            QMetaObject::invokeMethod(side, "textEdited");
            QCOMPARE(resize->longEdge, 1200);
            // "12x" is no number: the settings keep 1200 while it stands there, and the field goes
            // back to 1200 when editing ends.
            side->setProperty("text", "12x");
            QMetaObject::invokeMethod(side, "textEdited");
            QMetaObject::invokeMethod(side, "editingFinished");
            QCOMPARE(resize->longEdge, 1200);
            QCOMPARE(side->property("text").toString(), QString("1200"));
        }
        if (qobject_cast<ImageBorderConfig*>(config)) {
            // The border view's preview decodes its input and shows it.
            auto* preview = object->findChild<LiveAdjustPreview*>();
            QVERIFY(preview);
            // Decoding happens in the background, so the test waits for the preview to be ready
            // before asking for the size of mid.png.
            QTRY_VERIFY_WITH_TIMEOUT(preview->ready(), kEventually);
            QCOMPARE(preview->baseSize(), QSize(600, 400));
        }
    }
};

// The test class is declared in this source file, so the code that Qt's moc generates for it has
// to be included here, after the class it refers to.
QTEST_MAIN(TestImage)
#include "tst_image.moc"
