#pragma once

// Pages turned into pixels with poppler: documents that render the way pdftoppm does, page
// bitmaps of a chosen resolution, and pictures of pages for the screen.

#include <QByteArray>
#include <QColorSpace>
#include <QImage>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace Poppler {
class Document;
class Page;
}  // namespace Poppler

namespace zintu::pdf {

// A poppler document with anti-aliased text and graphics, or null when it cannot be read or is
// locked by a password.
std::unique_ptr<Poppler::Document> loadRenderable(const QString& path);
std::unique_ptr<Poppler::Document> loadRenderable(const QByteArray& data);

// The page's crop box, upright as a viewer shows it, on white, `dpi` pixels per inch (at least
// 0.1 of 72). Null when the bitmap cannot be made: an invalid colour space, or a page so large
// at this resolution that one raster would pass kMaxRasterPixels.
QImage rasterizePDFPage(const Poppler::Page& page, const QColorSpace& colorSpace, double dpi);
inline constexpr qint64 kMaxRasterPixels = 100'000'000;
// Whether the page's raster at `dpi` would pass kMaxRasterPixels, so that rasterizePDFPage() gives
// no bitmap for it.
bool tooLargeToRasterize(const Poppler::Page& page, double dpi);

// The first emoji of the text of the PDF at `path` that its page draws blank: where its text says it
// stands, the page is one colour, as a writer leaves a picture it could not draw (its text kept
// for readers). Only pages whose text holds an emoji are drawn. `cancelled`, asked between pages,
// ends the look early. Empty when every emoji shows, or the file can't be read.
QString blankEmoji(const QString& path, const std::function<bool()>& cancelled = {});

// A document whose pages are drawn for the screen, read through a poppler reader of its own, as
// loadRenderable() opens it. One thread at a time: a caller that draws from several threads at
// once opens one for each.
class RenderablePdf {
public:
    // The document at `path`, or null when it cannot be read or is locked by a password.
    static std::unique_ptr<RenderablePdf> open(const QString& path);
    ~RenderablePdf();
    RenderablePdf(const RenderablePdf&) = delete;
    RenderablePdf& operator=(const RenderablePdf&) = delete;

    int pageCount() const;

    // Page `index` (zero-based), turned to `rotation` degrees in all (the page's own /Rotate
    // included), scaled to fit `size` pixels. Null when there is no such page or it cannot be
    // drawn.
    QImage renderPage(int index, int rotation, const QSize& size);

private:
    explicit RenderablePdf(std::unique_ptr<Poppler::Document> document);

    std::unique_ptr<Poppler::Document> m_document;
};

}  // namespace zintu::pdf
