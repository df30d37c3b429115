/*
 * Moves page pixels between Qt, libvips and qpdf, and rebuilds documents page by page.
 * redrawPages() gives poppler a memory copy of the qpdf document, renders each page and offers the
 * bitmap to a callback. An image that comes back becomes a new page through appendImagePage();
 * otherwise the original page is copied. Either way one page is added per input page, in order, or
 * the call throws, so page numbers stay the same.
 */
#include "operations/pdfimaging/PdfRaster.h"

#include "framework/OperationError.h"
#include "imageio/ImageIO.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>

#include <qpdf/Pl_Buffer.hh>
#include <qpdf/Pl_Flate.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <QLocale>

#include <stdexcept>

namespace zintu::pdf {

namespace {

// Numbers in PDF content and dictionaries: plain decimals, never exponents or locale commas.
std::string decimal(double value) { return QString::number(value, 'f', 4).toStdString(); }

}  // namespace

// Changes the pages of the document passed in, not only the copy returned. With a media box of 612
// by 792 points and a crop box of 540 by 720, the renderer then draws 612 by 792. The box is set
// on the page itself, which overrides an inherited crop box.
QByteArray withMediaBoxAsCropBox(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages) {
    for (QPDFObjectHandle page : pages) {
        if (!page.isDictionary()) continue;
        QPDFObjectHandle media = QPDFPageObjectHelper(page).getMediaBox(false);
        if (media.isRectangle())
            page.replaceKey("/CropBox", QPDFObjectHandle::newFromRectangle(media.getArrayAsRectangle()));
        else
            page.removeKey("/CropBox");
    }
    return memoryCopy(pdf);
}

QString pageTooLargeText(int pageNumber, double dpi) {
    return QStringLiteral("Page ") + QString::number(pageNumber) +
           QStringLiteral(" is too large to render at ") + QString::number(qRound(dpi)) +
           QStringLiteral(" dpi.");
}

vips::VImage vipsImage(const QImage& image) {
    ensureImageIO();
    // Brings every source format to three bytes a pixel, dropping any alpha channel, to match the
    // three bands set below.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull()) throw std::runtime_error("no pixels");
    const int width = rgb.width(), height = rgb.height();
    const size_t row = size_t(width) * 3;
    VipsImage* out = vips_image_new_memory();
    if (!out) throw vips::VError();
    // The fields must be set before vips_image_write_prepare(), which allocates the pixels from
    // them. Until the VImage at the end takes over the reference, a failure has to release it by
    // hand.
    vips_image_init_fields(out, width, height, 3, VIPS_FORMAT_UCHAR, VIPS_CODING_NONE,
                           VIPS_INTERPRETATION_sRGB, 1, 1);
    if (vips_image_write_prepare(out) != 0) {
        g_object_unref(out);
        throw vips::VError();
    }
    // Copied row by row because QImage pads its rows to 4 bytes and libvips does not: at a width
    // of 5 a row is 15 bytes here but 16 in the QImage.
    for (int y = 0; y < height; ++y) std::memcpy(VIPS_IMAGE_ADDR(out, 0, y), rgb.constScanLine(y), row);
    return vips::VImage(out);
}

QImage qImage(const vips::VImage& source) {
    vips::VImage image = source;
    // Gray is repeated into three equal bands, and bands after the third, such as alpha, are
    // dropped.
    if (image.bands() == 1) image = image.bandjoin({image, image});
    if (image.bands() > 3) image = image.extract_band(0, vips::VImage::option()->set("n", 3));
    // The cast clips and does not rescale: a value of 300 becomes 255.
    image = image.cast(VIPS_FORMAT_UCHAR);
    size_t size = 0;
    auto* data = static_cast<uchar*>(image.write_to_memory(&size));
    // Takes ownership at once, so that the buffer is freed even if the bitmap below cannot be
    // allocated.
    std::unique_ptr<uchar, decltype(&g_free)> owned(data, g_free);
    QImage out(image.width(), image.height(), QImage::Format_RGB888);
    if (out.isNull()) throw std::runtime_error("no pixels");
    const size_t row = size_t(image.width()) * 3;
    for (int y = 0; y < image.height(); ++y) std::memcpy(out.scanLine(y), data + row * size_t(y), row);
    return out;
}

void appendImagePage(QPDF& pdf, const vips::VImage& source, QSizeF points) {
    const vips::VImage image = source.cast(VIPS_FORMAT_UCHAR);
    const int bands = image.bands();
    // Checked before the document is touched. In redrawPages() the exception makes the original
    // page go over instead.
    if (bands != 1 && bands != 3) throw std::invalid_argument("image pages are gray or RGB");
    size_t size = 0;
    std::unique_ptr<void, decltype(&g_free)> pixels(image.write_to_memory(&size), g_free);

    Pl_Buffer compressed("image page");
    Pl_Flate flate("image page", &compressed, Pl_Flate::a_deflate);
    flate.write(static_cast<const unsigned char*>(pixels.get()), size);
    // Flushes the compressor; the buffer cannot be read before this.
    flate.finish();
    // Frees the raw pixels before the compressed data is copied into the stream.
    pixels.reset();

    QPDFObjectHandle xobject = QPDFObjectHandle::newStream(&pdf);
    {
        const std::shared_ptr<Buffer> data = compressed.getBufferSharedPointer();
        xobject.replaceStreamData(
            std::string(reinterpret_cast<const char*>(data->getBuffer()), data->getSize()),
            QPDFObjectHandle::newName("/FlateDecode"), QPDFObjectHandle::newNull());
    }
    QPDFObjectHandle dict = xobject.getDict();
    dict.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
    dict.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
    dict.replaceKey("/Width", QPDFObjectHandle::newInteger(image.width()));
    dict.replaceKey("/Height", QPDFObjectHandle::newInteger(image.height()));
    dict.replaceKey("/ColorSpace", QPDFObjectHandle::newName(bands == 1 ? "/DeviceGray" : "/DeviceRGB"));
    dict.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));

    // Without a positive size a pixel counts as one point, so an image of 1240 by 1754 pixels
    // makes a page of 1240 by 1754 points.
    const double width = points.width() > 0 ? points.width() : image.width();
    const double height = points.height() > 0 ? points.height() : image.height();
    // PDF draws an image into a square of one unit, which this matrix stretches over the page:
    // "612.0000 0 0 792.0000 0 0 cm" for 612 by 792 points.
    const std::string content = "q " + decimal(width) + " 0 0 " + decimal(height) + " 0 0 cm /Im0 Do Q\n";

    QPDFObjectHandle page = QPDFObjectHandle::newDictionary();
    page.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
    page.replaceKey("/MediaBox",
                    QPDFObjectHandle::newFromRectangle(QPDFObjectHandle::Rectangle(0, 0, width, height)));
    QPDFObjectHandle xobjects = QPDFObjectHandle::newDictionary();
    xobjects.replaceKey("/Im0", xobject);
    QPDFObjectHandle resources = QPDFObjectHandle::newDictionary();
    resources.replaceKey("/XObject", xobjects);
    page.replaceKey("/Resources", resources);
    page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, content));
    // Adding the page is the last step, so an exception thrown earlier leaves no page behind and
    // the caller can still append a copy. The false puts it at the end.
    QPDFPageDocumentHelper(pdf).addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
}

RedrawnPdf redrawPages(const InputFile& input, double dpi, OperationContext& context, const QString& stage,
                       const QString& verb, const PageRedraw& redraw) {
    RedrawnPdf result{tryOpenPdf(input.path()), newEmptyPdf(), 0, {}};
    const OpenedPdf& opened = result.source;
    throwIfNotOpened(opened, input);
    if (opened.tree.pages.empty()) throw OperationError::unsupportedInput(noPagesText(input.fileName()));
    if (opened.tree.pages.size() > size_t(std::numeric_limits<int>::max()))
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
    const std::vector<QPDFObjectHandle>& pages = opened.tree.pages;
    const int pageCount = int(pages.size());
    std::unique_ptr<Poppler::Document> reader;
    // A failed copy or load leaves the reader null and so ends in the same error as an unreadable
    // document.
    try {
        reader = loadRenderable(memoryCopy(*opened.pdf));
    } catch (const std::exception&) {
    }
    // The same index picks poppler's page and qpdf's, so with differing counts a picture could
    // replace the wrong page.
    if (!reader || reader->numPages() != pageCount)
        throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));

    const QColorSpace colorSpace(QColorSpace::SRgb);
    Progress& progress = context.progress();
    progress.setTotalUnitCount(qint64(pageCount) + 1);
    progress.setCompletedUnitCount(0);
    for (int i = 0; i < pageCount; ++i) {
        context.throwIfCancelled();
        const QString pageName = QStringLiteral("Page ") + QString::number(i + 1);
        QString kept;  // why the page goes over as it was
        // A page with too large an image is not even loaded in poppler; its null bitmap leads to
        // the "too large" text below.
        const bool drawable = largestImagePixels(pages[size_t(i)]) <= kMaxDrawnImagePixels;
        const std::unique_ptr<Poppler::Page> page = drawable ? reader->page(i) : nullptr;
        const QImage bitmap = page ? rasterizePDFPage(*page, colorSpace, dpi) : QImage();
        if (bitmap.isNull()) {
            kept = !drawable || (page && tooLargeToRasterize(*page, dpi))
                       ? pageTooLargeText(i + 1, dpi)
                       : pageName + QStringLiteral(" couldn't be drawn.");
        } else {
            try {
                // An empty answer and an exception have the same effect: a reason is noted and the
                // page is copied.
                if (const auto redrawn = redraw(bitmap, *page)) {
                    appendImagePage(*result.pdf, redrawn->first, redrawn->second);
                    ++result.redrawn;
                } else {
                    kept = pageName + QStringLiteral(" couldn't be ") + verb + u'.';
                }
            } catch (const std::exception&) {
                // libvips gathers its messages in one buffer, so this error would otherwise show
                // up in a later one.
                vips_error_clear();
                kept = pageName + QStringLiteral(" couldn't be ") + verb + u'.';
            }
        }
        if (!kept.isEmpty()) {
            if (result.firstKept.isEmpty()) result.firstKept = kept;
            // Anything but one copied page would shift the pages after it, so the whole call
            // fails.
            if (appendPageCopies(*result.pdf, {pages[size_t(i)]}, true) != 1)
                throw OperationError::failedBecause(stage, pageName + QStringLiteral(" could be neither ") +
                                                               verb + QStringLiteral(" nor copied."));
        }
        progress.setCompletedUnitCount(i + 1);
    }
    return result;
}

}  // namespace zintu::pdf
