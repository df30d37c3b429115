#pragma once

// Redaction: every page that carries a black-out rectangle becomes a picture of itself with the
// rectangles painted solid black, so that nothing of it survives as text, image, annotation or
// form value; every other page is copied on its own. Nothing of the document as a whole (its
// information, metadata, outline, form, names or structure) comes along.

#include "framework/InputFile.h"
#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"

#include <qpdf/QPDFObjectHandle.hh>

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace zintu::pdf {

// The rectangles to black out, by zero-based page index, in unit coordinates of the page as
// displayed: origin at its top-left corner, y downward, 1 the page's full width or height.
// Rectangles may reach past the page; what lies outside is cut off.
using RedactionMarks = std::map<int, std::vector<QRectF>>;

inline constexpr double kRedactionDpi = 300;

// A page as displayed (its crop box, turned by its rotation) drawn on white, and that box's size
// in points.
struct PagePicture {
    QImage image;
    QSizeF points;
};

// How the pages to redact are drawn: the drawing document's page count (it must be the page
// count qpdf reads, or the marks could fall on other pages than the person saw) and page
// `index` at `dpi`, a null image when it cannot be drawn.
struct PageDrawer {
    int pageCount = 0;
    std::function<PagePicture(int index, double dpi)> draw;
};

// "Couldn't save the redacted PDF."
QString redactionFailedText();

// Fills `rectangles` (unit coordinates of the image) with opaque black.
void blackOut(QImage& image, const std::vector<QRectF>& rectangles);

class ImagePagePdf;

// The redacted document made from `sourcePages`, the pages of `input` as opened afresh (which must
// stay open until the result is written): the marked pages are drawn one at a time at
// kRedactionDpi by `pages`, blacked out, and each becomes a page of its displayed size holding
// the picture, which waits in a spill in `folder` (failures name `outputPath`). Throws as
// writeRedactedPdf() does, but for the write.
std::unique_ptr<ImagePagePdf> redactPages(const InputFile& input,
                                          const std::vector<QPDFObjectHandle>& sourcePages,
                                          const RedactionMarks& marks, const PageDrawer& pages,
                                          const QString& folder, const QString& outputPath,
                                          const OperationContext& context);

// Writes the redacted copy of `input` through `writer` and returns its final path. The input is
// opened afresh; the marked pages are drawn one at a time at kRedactionDpi by `pages` and each
// becomes a page of its displayed size holding the picture. Throws as pdf::openPdfOrThrow() when
// the input cannot be worked on, failedBecause with redactionFailedText() when a marked page
// cannot be drawn or when the drawing document does not have the same pages, writeFailed when the
// output cannot be written, and CancellationError; none of them leaves a file behind.
QString writeRedactedPdf(const InputFile& input, const RedactionMarks& marks, const PageDrawer& pages,
                         OutputWriter& writer, const OperationContext& context);

}  // namespace zintu::pdf
