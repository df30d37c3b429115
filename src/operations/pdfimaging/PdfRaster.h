#pragma once

// What the operations that turn PDF pages into pixels share beside pdfrender/PdfRender.h: pages
// rendered from their media box, bitmaps handed to libvips and back, and image pages put into a
// qpdf document at the size, in points, of the page they were rendered from.

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>
#include <vips/vips8>

namespace Poppler {
class Page;
}  // namespace Poppler

namespace zintu::pdf {

// The document written to memory with every one of `pages` given its media box as crop box, so
// that a renderer of crop boxes draws the whole media box. Streams are copied as they are stored.
// Throws std::exception when qpdf cannot write it.
QByteArray withMediaBoxAsCropBox(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages);

// "Page 3 is too large to render at 150 dpi."
QString pageTooLargeText(int pageNumber, double dpi);

// The pixels of an opaque bitmap as a 3-band 8-bit sRGB libvips image (a copy), and back.
vips::VImage vipsImage(const QImage& image);
QImage qImage(const vips::VImage& image);

// Appends a page to `pdf` showing `image` (1-band gray or 3-band RGB, 8 bits) over the whole of a
// page of `points` (width × height). The pixels are stored Flate-compressed. Throws std::exception
// when the image cannot be read.
void appendImagePage(QPDF& pdf, const vips::VImage& image, QSizeF points);

// What a redraw makes of one page's bitmap: the image of the new page and its size in points, or
// none to keep the page as it was.
using PageRedraw = std::function<std::optional<std::pair<vips::VImage, QSizeF>>(const QImage& bitmap,
                                                                                const Poppler::Page& page)>;

struct RedrawnPdf {
    // The input, which the pages copied from it read their streams from until the new document
    // is written.
    OpenedPdf source;
    std::unique_ptr<QPDF> pdf;
    int redrawn = 0;  // pages redrawn; the others went over as they were
    // Why the first page that went over as it was was not redrawn, as a sentence: "Page 2 is too
    // large to render at 150 dpi."; empty when every page was redrawn.
    QString firstKept;
};

// Every page of `input` drawn at `dpi` in sRGB and handed to `redraw`, in order. Poppler reads the
// very pages qpdf counted, so a page that is too large to draw, that poppler cannot draw or whose
// redraw throws is the page that goes over unchanged. The context's progress counts one unit a
// page and one for the write that follows. Throws as pdf::throwIfNotOpened() when the document
// does not open, unsupportedInput when it has no pages, readFailed "Not a readable PDF" when
// poppler cannot read it, failedBecause `stage` "Page N could be neither <verb> nor copied." when
// a page can be neither, and CancellationError.
RedrawnPdf redrawPages(const InputFile& input, double dpi, OperationContext& context, const QString& stage,
                       const QString& verb, const PageRedraw& redraw);

}  // namespace zintu::pdf
