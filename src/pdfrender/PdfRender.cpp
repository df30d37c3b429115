#include "pdfrender/PdfRender.h"

#include <QPainter>

#include <poppler-qt6.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace zintu::pdf {

namespace {

std::unique_ptr<Poppler::Document> renderable(std::unique_ptr<Poppler::Document> document) {
    if (!document || document->isLocked()) return nullptr;
    // As pdftoppm draws by default: smooth text and lines.
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    return document;
}

// Halves away from zero, at least one pixel. Sizes beyond any sensible raster come back as -1.
qint64 pixelSide(double points, double scale) {
    const double value = std::round(points * scale);
    if (!std::isfinite(value) || value > 1e9) return -1;
    return std::max<qint64>(1, static_cast<qint64>(value));
}

Poppler::Page::Rotation popplerRotation(int degrees) {
    switch (degrees) {
        case 90:
            return Poppler::Page::Rotate90;
        case 180:
            return Poppler::Page::Rotate180;
        case 270:
            return Poppler::Page::Rotate270;
        default:
            return Poppler::Page::Rotate0;
    }
}

int storedRotation(const Poppler::Page& page) {
    switch (page.orientation()) {
        case Poppler::Page::Landscape:
            return 90;
        case Poppler::Page::UpsideDown:
            return 180;
        case Poppler::Page::Seascape:
            return 270;
        default:
            return 0;
    }
}

// The page's raster at `dpi`: its crop box (poppler applies the page's rotation to it) and its
// size in pixels, 0 when the box has no area and -1 beyond any sensible raster.
struct RasterSize {
    QSizeF box;
    qint64 width = 0, height = 0;
    bool tooLarge() const { return width < 0 || height < 0 || width * height > kMaxRasterPixels; }
    bool fits() const { return width > 0 && height > 0 && !tooLarge(); }
};

RasterSize rasterSize(const Poppler::Page& page, double dpi) {
    double scale = dpi / 72.0;
    if (std::isnan(scale) || scale < 0.1) scale = 0.1;
    RasterSize size{page.pageSizeF()};
    if (!(size.box.width() > 0) || !(size.box.height() > 0)) return size;
    size.width = pixelSide(size.box.width(), scale);
    size.height = pixelSide(size.box.height(), scale);
    return size;
}

}  // namespace

namespace {

// Where the emoji of one word stand on its page, with their text: each a run of characters shown as
// emoji by default and those that go with them (a skin tone, a joiner, a variation selector).
struct EmojiPlace {
    QString text;
    QRectF box;
};

void findEmoji(const Poppler::TextBox& word, std::vector<EmojiPlace>& found) {
    const QList<uint> points = word.text().toUcs4();
    std::optional<EmojiPlace> run;
    for (qsizetype i = 0; i <= points.size(); ++i) {
        const UChar32 c = i < points.size() ? UChar32(points[i]) : 0;
        const bool starts = i < points.size() && u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION);
        const bool goesOn = run && i < points.size() &&
                            (starts || (c >= 0x80 && u_hasBinaryProperty(c, UCHAR_EMOJI_COMPONENT)));
        if (goesOn) {
            run->text += QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[i]), 1);
            run->box = run->box.united(word.charBoundingBox(int(i)));
            continue;
        }
        if (run) found.push_back(*run);
        run.reset();
        if (starts)
            run = EmojiPlace{QString::fromUcs4(reinterpret_cast<const char32_t*>(&points[i]), 1),
                             word.charBoundingBox(int(i))};
    }
}

// Whether the page's pixels in `box` (points) are all one colour, but for the antialiasing at its
// edges: the middle of the box is looked at.
bool blankIn(const QImage& page, const QRectF& box, double scale) {
    const QRectF middle =
        box.adjusted(box.width() * 0.2, box.height() * 0.2, -box.width() * 0.2, -box.height() * 0.2);
    const int left = std::max(0, int(std::floor(middle.left() * scale)));
    const int top = std::max(0, int(std::floor(middle.top() * scale)));
    const int right = std::min(page.width() - 1, int(std::ceil(middle.right() * scale)));
    const int bottom = std::min(page.height() - 1, int(std::ceil(middle.bottom() * scale)));
    // Off the page, or too small to tell: not blank.
    if (right - left < 2 || bottom - top < 2) return false;
    const QRgb first = page.pixel(left, top);
    constexpr int kSameColour = 24;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            const QRgb pixel = page.pixel(x, y);
            if (std::abs(qRed(pixel) - qRed(first)) > kSameColour ||
                std::abs(qGreen(pixel) - qGreen(first)) > kSameColour ||
                std::abs(qBlue(pixel) - qBlue(first)) > kSameColour)
                return false;
        }
    }
    return true;
}

}  // namespace

QString blankEmoji(const QString& path, const std::function<bool()>& cancelled) {
    const std::unique_ptr<Poppler::Document> document = loadRenderable(path);
    if (!document) return {};
    // Enough pixels for an emoji of the smallest print a page is read in.
    constexpr double kDpi = 72;
    for (int i = 0; i < document->numPages(); ++i) {
        if (cancelled && cancelled()) return {};
        const std::unique_ptr<Poppler::Page> page(document->page(i));
        if (!page) continue;
        std::vector<EmojiPlace> emoji;
        for (const std::unique_ptr<Poppler::TextBox>& word : page->textList()) findEmoji(*word, emoji);
        if (emoji.empty() || tooLargeToRasterize(*page, kDpi)) continue;
        const QImage drawn = page->renderToImage(kDpi, kDpi);
        if (drawn.isNull()) continue;
        for (const EmojiPlace& place : emoji)
            if (blankIn(drawn, place.box, kDpi / 72.0)) return place.text;
    }
    return {};
}

std::unique_ptr<Poppler::Document> loadRenderable(const QString& path) {
    return renderable(Poppler::Document::load(path));
}

std::unique_ptr<Poppler::Document> loadRenderable(const QByteArray& data) {
    return renderable(Poppler::Document::loadFromData(data));
}

bool tooLargeToRasterize(const Poppler::Page& page, double dpi) { return rasterSize(page, dpi).tooLarge(); }

QImage rasterizePDFPage(const Poppler::Page& page, const QColorSpace& colorSpace, double dpi) {
    if (!colorSpace.isValid()) return {};
    const RasterSize size = rasterSize(page, dpi);
    if (!size.fits()) return {};
    const QSizeF box = size.box;
    const qint64 width = size.width, height = size.height;

    QImage canvas(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (canvas.isNull()) return {};
    canvas.fill(Qt::white);
    canvas.setColorSpace(colorSpace);

    // One factor for both directions so the box keeps its shape, centred on the bitmap.
    const double fit = std::min(width / box.width(), height / box.height());
    const QImage rendered = page.renderToImage(72.0 * fit, 72.0 * fit);
    if (rendered.isNull()) return {};
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPoint origin((canvas.width() - rendered.width()) / 2, (canvas.height() - rendered.height()) / 2);
    painter.drawImage(origin, rendered);
    painter.end();
    return canvas;
}

// ---- pictures of pages for the screen

std::unique_ptr<RenderablePdf> RenderablePdf::open(const QString& path) {
    std::unique_ptr<Poppler::Document> document = loadRenderable(path);
    if (!document) return nullptr;
    return std::unique_ptr<RenderablePdf>(new RenderablePdf(std::move(document)));
}

RenderablePdf::RenderablePdf(std::unique_ptr<Poppler::Document> document) : m_document(std::move(document)) {}

RenderablePdf::~RenderablePdf() = default;

int RenderablePdf::pageCount() const { return m_document->numPages(); }

QImage RenderablePdf::renderPage(int index, int rotation, const QSize& size) {
    QImage image;
    if (index < 0 || index >= m_document->numPages()) return image;
    if (const std::unique_ptr<Poppler::Page> page = m_document->page(index)) {
        // The reader already turns the page by its own /Rotate; the rest of the turn is ours.
        const int turn = ((rotation - storedRotation(*page)) % 360 + 360) % 360;
        QSizeF box = page->pageSizeF();
        if (turn == 90 || turn == 270) box.transpose();
        if (box.width() > 0 && box.height() > 0) {
            const double scale = std::min(size.width() / box.width(), size.height() / box.height());
            const double dpi = 72.0 * scale;
            if (std::isfinite(dpi) && dpi > 0) {
                image = page->renderToImage(dpi, dpi, -1, -1, -1, -1, popplerRotation(turn));
            }
        }
    }
    return image;
}

}  // namespace zintu::pdf
