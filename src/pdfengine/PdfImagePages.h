#pragma once

// A new document put together page by page, each page either a picture (pixels drawn elsewhere:
// a rendered page, a page painted over) or a copy of a page of another document that brings
// nothing of that document along but what the page itself shows.

#include "framework/OperationContext.h"
#include "framework/OutputWriter.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>

namespace zintu {
class SpillFile;
}

namespace zintu::pdf {

// Pictures are compressed as they come and wait in a spill file beside the output until the
// write reads them back, so memory holds one page's pixels however many pages there are.
class ImagePagePdf {
public:
    // The spill lives in `folder`, where the output goes, and its failures name `outputPath`.
    ImagePagePdf(const QString& folder, const QString& outputPath);
    // The same for the output `writer` writes.
    explicit ImagePagePdf(const OutputWriter& writer);
    ~ImagePagePdf();
    ImagePagePdf(const ImagePagePdf&) = delete;
    ImagePagePdf& operator=(const ImagePagePdf&) = delete;

    // Appends a page of `points` (width × height) showing `image` over the whole of it, stored
    // as Flate-compressed 8-bit RGB (any alpha is dropped: pictures of pages are opaque). Throws
    // OperationError writeFailed when the spill fails, std::invalid_argument for a null image or
    // a size that is not a positive, finite number of points, and CancellationError.
    void appendPicture(const QImage& image, QSizeF points, const OperationContext& context);

    // Appends a copy of `page`, which belongs to another document that must stay open until the
    // write. Only what the page shows comes along: the resources its content does not use are
    // taken off it first, and its annotations come without their ties to the rest of their
    // document (/Parent, /P, /IRT), through which a form field's value, another page or another
    // page's note would otherwise be copied too. `page` itself is changed on the way. Throws
    // std::exception when the page cannot be copied.
    void appendStandaloneCopy(QPDFObjectHandle page);

    int pageCount() const { return m_pages; }

    // The document, for a caller that writes it itself. Its pictures are read from the spill as
    // it is written, so this object must outlive the write.
    QPDF& pdf() { return *m_pdf; }

    // Writes the document through `writer` as pdf::writePdf() does and returns the final path.
    QString write(OutputWriter& writer, const OperationContext& context, const QString& failureText);

private:
    class SpilledStreams;
    std::unique_ptr<QPDF> m_pdf;
    std::unique_ptr<SpillFile> m_spill;
    std::shared_ptr<SpilledStreams> m_streams;
    int m_pages = 0;
};

}  // namespace zintu::pdf
