#pragma once

// What the operations that turn PDF pages into pixels share beside pdfrender/PdfRender.h: pages
// rendered from their media box, bitmaps handed to libvips and back, and image pages put into a
// qpdf document at the size, in points, of the page they were rendered from.

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <vector>
#include <vips/vips8>

namespace zintu::pdf {

// The document written to memory as it is (its page tree as opened: one level, every page with
// its inherited attributes), for poppler to read the very pages qpdf counted. Streams are copied
// as they are stored. Throws std::exception when qpdf cannot write it.
QByteArray memoryCopy(QPDF& pdf);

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

}  // namespace zintu::pdf
