/*
 * Combines images into one PDF, one page for each input in the order given. For each image run
 * gets an image object, a pixel size and a resolution from pageImage, and wraps them in a page
 * that the image fills entirely. A complete JPEG is embedded byte for byte, with its orientation
 * left to the page's rotation; other pictures are decoded, turned upright and stored losslessly.
 * The JPEG bytes are read only while the document is written at the end, so those files must stay
 * unchanged until then. An image that fails ends the run before anything is written.
 */
#include "operations/image/ImagesToPDFOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "imageio/ImageIO.h"
#include "imageio/ImageRewrite.h"
#include "operations/image/ImageMetadataCopy.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "platform/Bookmark.h"
#include "platform/LocalNames.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <cmath>

using vips::VImage;

namespace zintu {

namespace {

// PDF numbers may not have an exponent, hence the fixed notation with four decimals. Trailing
// zeros and a bare point are cut: 612.0000 becomes 612 and 595.2800 becomes 595.28. The test for a
// point keeps the zeros of a whole number such as 100.
std::string number(double value) {
    QString text = QString::number(value, 'f', 4);
    while (text.contains(u'.') && (text.endsWith(u'0') || text.endsWith(u'.'))) text.chop(1);
    return text.toStdString();
}

// Hands a JPEG file's bytes to the PDF as they are, read when the document is written, so a
// hundred photos are never all in memory. A file that changed since it was looked at fails the
// write rather than putting other bytes in the page.
class JpegFileData : public QPDFObjectHandle::StreamDataProvider {
public:
    JpegFileData(QString path, qint64 size) : m_path(std::move(path)), m_size(size) {}
    // Called by qpdf during the write, possibly more than once for the same stream, so each call
    // opens the file afresh and keeps no state.
    void provideStreamData(QPDFObjGen const&, Pipeline* pipeline) override {
        QFile file(m_path);
        // The size was recorded when the page was built, and the page's width, height and colour
        // space describe the file as it was then.
        if (!file.open(QIODevice::ReadOnly) || file.size() != m_size)
            throw std::runtime_error("an image changed while the PDF was written");
        char buffer[1 << 16];
        qint64 total = 0;
        while (true) {
            const qint64 n = file.read(buffer, sizeof buffer);
            if (n < 0) throw std::runtime_error("an image couldn't be read again");
            if (n == 0) break;
            pipeline->write(reinterpret_cast<unsigned char*>(buffer), size_t(n));
            total += n;
        }
        // Catches a file that was cut or grew after the check at the opening.
        if (total != m_size) throw std::runtime_error("an image changed while the PDF was written");
        // qpdf needs the pipeline finished once the data is through, or the stream is left
        // incomplete.
        pipeline->finish();
    }

private:
    QString m_path;
    qint64 m_size;
};

// The JPEG segments before the scan: whether the file ends its image (an EOI marker near its end,
// where a cut-off file has none) and whether an Adobe marker says its CMYK is stored inverted.
struct JpegFacts {
    // Stays false when the file cannot be opened, which sends the picture down the decoding path
    // of pageImage.
    bool complete = false;
    bool adobe = false;
};

// Walks the marker segments from the start of the file, then looks at its end. Anything unexpected
// in the segments just stops the walk, leaving what was found so far.
JpegFacts jpegFacts(const QString& path) {
    JpegFacts facts;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return facts;
    const QByteArray head = file.read(256 * 1024);
    // Skips the two bytes of the start-of-image marker.
    qsizetype at = 2;
    while (at + 4 <= head.size() && uchar(head[at]) == 0xFF) {
        const uchar marker = uchar(head[at + 1]);
        // After a start of scan (DA) comes compressed data without segment lengths, and after an
        // end of image (D9) there is nothing to walk.
        if (marker == 0xDA || marker == 0xD9) break;
        // The length is big-endian and counts its own two bytes but not the marker's two. Bytes 00
        // 0E mean 14, so the next segment starts 16 further on.
        const qsizetype length = (qsizetype(uchar(head[at + 2])) << 8) | uchar(head[at + 3]);
        // A length below 2 cannot be valid, as the field itself takes two bytes.
        if (length < 2) break;
        if (marker == 0xEE && head.mid(at + 4, 5) == "Adobe") facts.adobe = true;
        at += 2 + length;
    }
    const qint64 size = file.size();
    // The end marker is looked for anywhere in the last 4096 bytes, since some files carry a few
    // extra bytes after it. A shorter file is searched whole.
    file.seek(std::max<qint64>(0, size - 4096));
    facts.complete = file.readAll().contains("\xFF\xD9");
    return facts;
}

// The profile's colour space, from its header, when it fits `bands` channels.
bool profileFits(const QByteArray& profile, int bands) {
    // An ICC header takes 128 bytes and the tag count 4 more; anything shorter is no profile. The
    // colour space is a four-letter code at offset 16, padded with a blank, hence "RGB ".
    if (profile.size() < 132) return false;
    const QByteArray space = profile.mid(16, 4);
    return (bands == 1 && space == "GRAY") || (bands == 3 && space == "RGB ") ||
           (bands == 4 && space == "CMYK");
}

QByteArray iccProfile(const VImage& image) {
    // Without a profile the type is 0, and asking for the blob would throw.
    if (image.get_typeof(VIPS_META_ICC_NAME) != VIPS_TYPE_BLOB) return {};
    size_t length = 0;
    const void* data = image.get_blob(VIPS_META_ICC_NAME, &length);
    // The blob belongs to the image, so its bytes are copied to outlive it.
    return QByteArray(static_cast<const char*>(data), qsizetype(length));
}

// A profile is embedded only if it suits the channel count, because a PDF reader expects /N to
// agree with it. An RGB profile on a grey picture, say, is left out and the plain device space is
// used.
QPDFObjectHandle colourSpace(QPDF& pdf, int bands, const QByteArray& profile) {
    if (profileFits(profile, bands)) {
        QPDFObjectHandle icc = QPDFObjectHandle::newStream(&pdf, profile.toStdString());
        icc.getDict().replaceKey("/N", QPDFObjectHandle::newInteger(bands));
        return QPDFObjectHandle::newArray({QPDFObjectHandle::newName("/ICCBased"), icc});
    }
    return QPDFObjectHandle::newName(bands == 1 ? "/DeviceGray" : bands == 4 ? "/DeviceCMYK" : "/DeviceRGB");
}

// Raw samples, deflated: 8 or 16 bits per sample, 16-bit ones big-endian as PDF wants them.
std::string deflated(const VImage& image, const OperationContext& context) {
    // Renders the whole picture into one block with no padding between rows, which is what the row
    // arithmetic below relies on. Errors in decoding surface here, as vips has put the work off
    // until now.
    const VImage memory = image.copy_memory();
    // The caller has already brought the samples to 8 or 16 bits; no other format may come in.
    const int bytes = memory.format() == VIPS_FORMAT_USHORT ? 2 : 1;
    const qsizetype rowBytes = qsizetype(memory.width()) * memory.bands() * bytes;
    z_stream stream{};
    if (deflateInit(&stream, 6) != Z_OK) throw std::runtime_error("zlib");
    std::string out;
    std::vector<unsigned char> row(static_cast<size_t>(rowBytes)), chunk(static_cast<size_t>(1 << 16));
    const auto* base = static_cast<const unsigned char*>(memory.data());
    for (int y = 0; y < memory.height(); ++y) {
        // Cancellation is looked for every 256 rows. The zlib state has no destructor to free it,
        // so it is ended by hand before throwing.
        if ((y & 255) == 0 && context.isCancelled()) {
            deflateEnd(&stream);
            throw CancellationError();
        }
        const unsigned char* source = base + qsizetype(y) * rowBytes;
        if (bytes == 2) {
            for (qsizetype i = 0; i < rowBytes; i += 2) {
                // Splitting the value by shifts gives the high byte first whatever the machine's
                // byte order: 0x1234 is written as 12 34.
                const quint16 v = *reinterpret_cast<const quint16*>(source + i);
                row[size_t(i)] = uchar(v >> 8);
                row[size_t(i) + 1] = uchar(v & 0xFF);
            }
        } else {
            std::copy(source, source + rowBytes, row.begin());
        }
        stream.next_in = row.data();
        stream.avail_in = uInt(rowBytes);
        // The last row also tells zlib to close the stream.
        const int flush = y + 1 == memory.height() ? Z_FINISH : Z_NO_FLUSH;
        int status = Z_OK;
        // A full output buffer may mean that more is waiting, so deflate is called again. On the
        // last row the loop goes on until zlib reports the end of the stream, or its tail would be
        // lost.
        do {
            stream.next_out = chunk.data();
            stream.avail_out = uInt(chunk.size());
            status = deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(chunk.data()), chunk.size() - stream.avail_out);
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return out;
}

// Makes the dictionary only. The caller must add the data with replaceStreamData, which sets the
// filter too. Pictures and their masks are both built this way.
QPDFObjectHandle imageXObject(QPDF& pdf, int width, int height, int bits, QPDFObjectHandle space) {
    QPDFObjectHandle xobject = QPDFObjectHandle::newStream(&pdf);
    QPDFObjectHandle dict = xobject.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(width));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(height));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(bits));
    dict.replaceKey("/ColorSpace", space);
    return xobject;
}

// The decoded pixels, upright, losslessly: grey, RGB or CMYK in 8 or 16 bits, alpha as a mask.
QPDFObjectHandle losslessImage(QPDF& pdf, VImage image, const OperationContext& context) {
    // Taken from the picture as it came in, before any change of sample type below.
    const QByteArray profile = iccProfile(image);
    VipsInterpretation space = image.interpretation();
    const bool cmyk = space == VIPS_INTERPRETATION_CMYK && image.bands() >= 4;
    const bool grey = !cmyk && image.bands() <= 2;
    // Alpha is a band beyond the colours: two bands are grey and alpha, four in RGB are three and
    // alpha, five in CMYK are four and alpha. A band count equal to the colours alone is never
    // taken to have one.
    const bool alpha = vips_image_hasalpha(image.get_image()) && image.bands() != (cmyk ? 4 : 3);
    const int colourBands = cmyk ? 4 : grey ? 1 : 3;
    if (image.format() != VIPS_FORMAT_UCHAR && image.format() != VIPS_FORMAT_USHORT) {
        // Floating-point and other sample types become 16-bit RGB or grey.
        image = image.colourspace(grey ? VIPS_INTERPRETATION_GREY16 : VIPS_INTERPRETATION_RGB16);
    }
    const int bits = image.format() == VIPS_FORMAT_USHORT ? 16 : 8;
    // A PDF image holds colour samples only, so the alpha is split off and stored below as a grey
    // soft mask of the same size and depth.
    VImage colour = image.extract_band(0, VImage::option()->set("n", colourBands));
    QPDFObjectHandle xobject =
        imageXObject(pdf, image.width(), image.height(), bits, colourSpace(pdf, colourBands, profile));
    xobject.replaceStreamData(deflated(colour, context), QPDFObjectHandle::newName("/FlateDecode"),
                              QPDFObjectHandle::newNull());
    if (alpha) {
        const VImage mask = image.extract_band(colourBands);
        QPDFObjectHandle smask =
            imageXObject(pdf, image.width(), image.height(), bits, QPDFObjectHandle::newName("/DeviceGray"));
        smask.replaceStreamData(deflated(mask, context), QPDFObjectHandle::newName("/FlateDecode"),
                                QPDFObjectHandle::newNull());
        xobject.getDict().replaceKey("/SMask", smask);
    }
    return xobject;
}

// vips keeps resolution in pixels per millimetre: 11.811 gives about 300 dpi. A value that is not
// finite or lies below 1 dpi would make an absurd page, so 72 is used, one point a pixel.
double dpiOf(const VImage& image) {
    const double dpi = image.xres() * 25.4;
    return std::isfinite(dpi) && dpi >= 1.0 ? dpi : 72.0;
}

// An embedded JPEG has its unturned size here and its turn in rotate. A decoded picture has its
// upright size and a rotate of 0.
struct PageImage {
    QPDFObjectHandle xobject;
    qint64 width = 0, height = 0;  // as drawn: the stored size
    double dpi = 72.0;
    int rotate = 0;  // the page's turn, clockwise
};

PageImage pageImage(QPDF& pdf, const InputFile& input, const OperationContext& context) {
    const QString path = input.path();
    const QString type = sniffedImageType(path);
    if (type.isEmpty()) throw OperationError::readFailed(input.url, QStringLiteral("Couldn't read image"));
    PageImage page;
    const JpegFacts jpeg = type == QLatin1String("image/jpeg") ? jpegFacts(path) : JpegFacts{};
    // A cut-off JPEG is not embedded but goes on to the decoder below.
    if (jpeg.complete) {
        // Only the header is read: the JPEG goes into the page as it is, unless its stored
        // orientation is a mirror image, which a page cannot show without turning the pixels.
        ImageFrame frame = loadImageFrame(
            path, 0, {.access = PixelAccess::streamed, .outputType = QString(), .context = &context});
        const VImage& stored = frame.image;
        const int orientation = frame.properties.orientation();
        // 1, 3, 6 and 8 are the orientations made by turning alone; 2, 4, 5 and 7 include a
        // mirroring.
        const bool turnOnly = orientation == 1 || orientation == 3 || orientation == 6 || orientation == 8;
        if (turnOnly && (stored.bands() == 1 || stored.bands() == 3 || stored.bands() == 4)) {
            page.dpi = dpiOf(stored);
            const int bands = stored.bands();
            page.xobject = imageXObject(pdf, stored.width(), stored.height(), 8,
                                        colourSpace(pdf, bands, iccProfile(stored)));
            // The size is noted now and compared when the bytes are read during the write.
            auto provider = std::make_shared<JpegFileData>(path, QFileInfo(path).size());
            page.xobject.replaceStreamData(provider, QPDFObjectHandle::newName("/DCTDecode"),
                                           QPDFObjectHandle::newNull());
            // Adobe's CMYK is stored inverted. The pairs 1 0 for each of the four inks make the
            // reader turn the values round, so a stored 255 means no ink, without touching the
            // JPEG data.
            if (bands == 4 && jpeg.adobe) {
                std::vector<QPDFObjectHandle> decode;
                for (int i = 0; i < 4; ++i) {
                    decode.push_back(QPDFObjectHandle::newInteger(1));
                    decode.push_back(QPDFObjectHandle::newInteger(0));
                }
                page.xobject.getDict().replaceKey("/Decode", QPDFObjectHandle::newArray(decode));
            }
            page.width = stored.width();
            page.height = stored.height();
            // The width and height above stay as stored. With orientation 6 a 4000 × 3000 photo
            // keeps a landscape page box, which the reader shows turned 90 degrees clockwise, as
            // portrait.
            page.rotate = orientation == 3 ? 180 : orientation == 6 ? 90 : orientation == 8 ? 270 : 0;
            return page;
        }
    }
    // Reached by other formats, cut-off or mirrored JPEGs and unusual band counts. All pixels are
    // made available, as turning a picture does not read its rows in order.
    ImageFrame frame =
        loadImageFrame(path, 0, {.access = PixelAccess::whole, .outputType = QString(), .context = &context});
    const int orientation = frame.properties.orientation();
    page.dpi = dpiOf(frame.image);
    try {
        const VImage upright = applyOrientation(frame.image, orientation);
        page.xobject = losslessImage(pdf, upright, context);
        page.width = upright.width();
        page.height = upright.height();
    } catch (const vips::VError&) {
        vips_error_clear();
        // A decoding stopped by cancellation also arrives as a vips error, so this is asked first,
        // lest it be reported as an unreadable file.
        if (frame.source && context.isCancelled()) throw CancellationError();
        throw OperationError::readFailed(input.url, QStringLiteral("Couldn't read image"));
    }
    return page;
}

}  // namespace

ZINTU_OPERATION(ImagesToPDFOperation){
    .id = QStringLiteral("image.to-pdf"),
    .title = QStringLiteral("Images → PDF"),
    .icon = QStringLiteral("doc.badge.plus"),
    .category = OperationCategory::image,
    .keywords = {QStringLiteral("images to pdf"), QStringLiteral("combine images"),
                 QStringLiteral("jpg to pdf"), QStringLiteral("png to pdf"), QStringLiteral("photos to pdf")},
    .accepts = {.kinds = {{.types = {UniformType::Image}}}},
};

// A PDF point is 1/72 inch: 3000 pixels at 300 dpi make 720 points, or 10 inches.
double ImagesToPDFOperation::pageSide(qint64 pixels, double dpi) {
    return double(pixels) * 72.0 / (dpi > 0 ? dpi : 72.0);
}

QString ImagesToPDFOperation::summary(qsizetype pages, const QString& outputName) {
    // The name goes in with the last arg call, so a % sign and digit in it are not taken for a
    // placeholder.
    return QStringLiteral("Combined %1 image%2 into %3.")
        .arg(pages)
        .arg(pages == 1 ? QString() : QStringLiteral("s"), outputName);
}

OperationResult ImagesToPDFOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    // One unit for each image and one for the final write: three images make four units.
    context.progress().setTotalUnitCount(std::max<qsizetype>(inputs.size(), 1) + 1);
    std::unique_ptr<QPDF> pdf = pdf::newEmptyPdf();
    QPDFPageDocumentHelper pages(*pdf);
    qsizetype count = 0;
    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs.at(i);
        context.throwIfCancelled();
        context.setStatus(QStringLiteral("Adding ") + input.fileName() + QChar(0x2026));
        const ScopedAccess access(input.path());
        PageImage image;
        try {
            image = pageImage(*pdf, input, context);
        } catch (const OperationError& e) {
            // A picture too large to open says so; any other failure is the file's.
            if (e.kind() == OperationError::Kind::unsupportedInput) throw;
            throw OperationError::readFailed(input.url, QStringLiteral("Couldn't read image"));
        }
        const double w = pageSide(image.width, image.dpi), h = pageSide(image.height, image.dpi);
        QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
        page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
        page.replaceKey("/MediaBox",
                        QPDFObjectHandle::newArray(
                            {QPDFObjectHandle::newInteger(0), QPDFObjectHandle::newInteger(0),
                             QPDFObjectHandle::newReal(number(w)), QPDFObjectHandle::newReal(number(h))}));
        QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
        xobjects.replaceKey("/Im0", image.xobject);
        QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
        resources.replaceKey("/XObject", xobjects);
        page.replaceKey("/Resources", resources);
        // An image object fills a square of one unit, so the matrix stretches it over the page: at
        // 720 × 540 points the stream reads q 720 0 0 540 0 0 cm /Im0 Do Q. The sizes are
        // formatted as in the MediaBox, so the two agree exactly.
        const std::string content = "q " + number(w) + " 0 0 " + number(h) + " 0 0 cm /Im0 Do Q\n";
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(pdf.get(), content));
        if (image.rotate != 0) page.replaceKey("/Rotate", QPDFObjectHandle::newInteger(image.rotate));
        // The false appends the page at the end, which keeps the order of the inputs.
        pages.addPage(QPDFPageObjectHelper(pdf->makeIndirectObject(page)), false);
        ++count;
        context.progress().setCompletedUnitCount(i + 1);
    }
    // Failures have thrown by now, so this means an empty input list; it also protects the call to
    // first below.
    if (count == 0)
        throw OperationError::engineFailed(QStringLiteral("images to pdf"),
                                           QStringLiteral("No images added."));

    // The first image gives the PDF its folder and its base name.
    const InputFile& first = inputs.first();
    OutputWriter writer(context.outputFolderFor(first), OutputNaming::stem(first.path()),
                        QStringLiteral("pdf"), QStringLiteral("pdf"));
    // The embedded JPEG files are opened and copied during this call, so an image that changed
    // since its page was built makes it fail here.
    pdf::writePdfTo(*pdf, writer, context, QStringLiteral("PDF write failed"),
                    {.configure =
                         [](QPDFWriter& w) {
                             // The images are compressed already: the writer copies them as they are.
                             w.setDecodeLevel(qpdf_dl_none);
                             // Packs the many small page and resource dictionaries into compressed
                             // object streams, which keeps the file smaller.
                             w.setObjectStreamMode(qpdf_o_generate);
                         },
                     .contentChecked = true});
    // The last chance to stop before commit puts the file in place.
    context.throwIfCancelled();
    const QString path = writer.commit();
    // Fills in the unit kept back for the write.
    context.progress().setCompletedUnitCount(context.progress().totalUnitCount());
    OperationResult result;
    result.outputs.append(OutputFile::primary(path));
    result.summary = summary(count, fileNameOf(path));
    return result;
}

}  // namespace zintu
