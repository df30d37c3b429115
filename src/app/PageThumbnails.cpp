/*
 * Turns image requests for PDF pages into pictures. A request id is parsed into serial, page and
 * rotation; thumbnails are looked up in the cache first, and on a miss, or for a large picture,
 * the renderer borrows a reader of that document, draws the page and gives the reader back. The
 * cache and the renderer are single shared objects used from several threads, each behind its own
 * mutex, and every document's pool of idle readers has another. A serial can be rendered only
 * between addDocument, which hands it out, and removeDocument.
 */
#include "app/PageThumbnails.h"

#include <QFile>

#include <vector>

namespace zintu {

// ---- cache

ThumbnailCache& ThumbnailCache::shared() {
    static ThumbnailCache cache;
    return cache;
}

ThumbnailCache::ThumbnailCache(int countLimit) : m_countLimit(countLimit) { m_images.setMaxCost(countLimit); }

// A held picture is refused only when both sides are more than a pixel short. For a wanted 240 x
// 312, one of 200 x 312 is returned because its height is the tight side, while 200 x 260 is a
// miss and gets rendered anew.
std::optional<QImage> ThumbnailCache::find(quint64 serial, int page, int rotation, const QSize& size) {
    const QMutexLocker lock(&m_lock);
    const QImage* image = m_images.object(Key{serial, page, rotation});
    if (!image) return std::nullopt;
    // A picture a pixel short of the box (rounding) still covers it.
    if (image->width() + 1 < size.width() && image->height() + 1 < size.height()) return std::nullopt;
    // The copy shares its pixels with the cached image, so it is cheap and stays valid after the
    // entry is evicted.
    return *image;
}

void ThumbnailCache::insert(quint64 serial, int page, int rotation, const QImage& image) {
    // A failed render is not remembered, so the next request tries again.
    if (image.isNull()) return;
    const QMutexLocker lock(&m_lock);
    // The cache owns the new image. Each costs 1, which makes the maximum cost a count of
    // pictures. Size is not part of the key, so a larger render replaces the smaller one of the
    // same page and rotation.
    m_images.insert(Key{serial, page, rotation}, new QImage(image), 1);
}

void ThumbnailCache::dropDocument(quint64 serial) {
    const QMutexLocker lock(&m_lock);
    // keys() returns a separate list, so removing entries does not disturb the loop.
    const QList<Key> keys = m_images.keys();
    for (const Key& key : keys)
        if (key.serial == serial) m_images.remove(key);
}

int ThumbnailCache::count() const {
    const QMutexLocker lock(&m_lock);
    return int(m_images.count());
}

// ---- renderer

struct PageRenderer::Source {
    QString path;
    std::vector<bool> undrawable;
    QMutex lock;
    std::vector<std::unique_ptr<pdf::RenderablePdf>> idle;

    // A reader no other thread uses until it is given back.
    std::unique_ptr<pdf::RenderablePdf> take() {
        {
            const QMutexLocker locker(&lock);
            if (!idle.empty()) {
                std::unique_ptr<pdf::RenderablePdf> reader = std::move(idle.back());
                idle.pop_back();
                return reader;
            }
        }
        // Opened after the lock is released, so other threads can take and return readers
        // meanwhile. The pool grows only when renders overlap.
        return pdf::RenderablePdf::open(path);
    }
    void giveBack(std::unique_ptr<pdf::RenderablePdf> reader) {
        if (!reader) return;
        const QMutexLocker locker(&lock);
        idle.push_back(std::move(reader));
    }
};

PageRenderer& PageRenderer::shared() {
    static PageRenderer renderer;
    return renderer;
}

quint64 PageRenderer::addDocument(const QString& path, std::unique_ptr<pdf::RenderablePdf> reader,
                                  std::vector<bool> undrawable) {
    auto source = std::make_shared<Source>();
    source->path = path;
    source->undrawable = std::move(undrawable);
    if (reader) source->idle.push_back(std::move(reader));
    const QMutexLocker lock(&m_lock);
    const quint64 serial = m_nextSerial++;
    m_sources.emplace(serial, std::move(source));
    return serial;
}

void PageRenderer::removeDocument(quint64 serial) {
    {
        // This lock ends before the cache takes its own, so the two are never held together.
        const QMutexLocker lock(&m_lock);
        m_sources.erase(serial);
    }
    ThumbnailCache::shared().dropDocument(serial);
}

bool PageRenderer::hasDocument(quint64 serial) const { return source(serial) != nullptr; }

std::shared_ptr<PageRenderer::Source> PageRenderer::source(quint64 serial) const {
    const QMutexLocker lock(&m_lock);
    const auto found = m_sources.find(serial);
    return found == m_sources.end() ? nullptr : found->second;
}

QImage PageRenderer::render(quint64 serial, int index, int rotation, const QSize& size) {
    // This shared pointer keeps the source alive if removeDocument erases it during the render.
    const std::shared_ptr<Source> document = source(serial);
    if (!document || size.isEmpty() || index < 0) return {};
    // A page beyond the end of the list counts as drawable, so an empty list excludes none.
    if (size_t(index) < document->undrawable.size() && document->undrawable[size_t(index)]) return {};
    std::unique_ptr<pdf::RenderablePdf> reader = document->take();
    if (!reader) return {};
    const QImage image = reader->renderPage(index, rotation, size);
    document->giveBack(std::move(reader));
    return image;
}

// ---- image provider

namespace {

// Larger requests are rendered at this size at most: a preview fills a screen, no more.
constexpr int kMaxSide = 4096;
// What a thumbnail is rendered at when the view does not say.
const QSize kDefaultSize(240, 312);

struct PageRequest {
    quint64 serial = 0;
    int page = -1;
    int rotation = 0;
    bool large = false;
};

// "7/0/90" gives serial 7, page 0, rotation 90; a fourth part must be exactly "large". "7/0" and
// "7/-1/90" give nothing.
std::optional<PageRequest> parseRequest(const QString& id) {
    const QStringList parts = id.split(u'/');
    if (parts.size() != 3 && !(parts.size() == 4 && parts[3] == QLatin1String("large"))) return std::nullopt;
    bool ok[3] = {false, false, false};
    PageRequest request;
    request.serial = parts[0].toULongLong(&ok[0]);
    request.page = parts[1].toInt(&ok[1]);
    request.rotation = parts[2].toInt(&ok[2]);
    request.large = parts.size() == 4;
    if (!ok[0] || !ok[1] || !ok[2] || request.page < 0) return std::nullopt;
    return request;
}

}  // namespace

PDFThumbnailProvider::PDFThumbnailProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading) {}

QImage PDFThumbnailProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    const std::optional<PageRequest> request = parseRequest(id);
    QImage image;
    if (request) {
        QSize wanted = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : kDefaultSize;
        // Each side is capped separately: 5000 x 3000 becomes 4096 x 3000.
        wanted = wanted.boundedTo(QSize(kMaxSide, kMaxSide));
        if (!request->large) {
            if (std::optional<QImage> cached =
                    ThumbnailCache::shared().find(request->serial, request->page, request->rotation, wanted))
                image = *cached;
        }
        if (image.isNull()) {
            image = PageRenderer::shared().render(request->serial, request->page, request->rotation, wanted);
            if (!request->large)
                ThumbnailCache::shared().insert(request->serial, request->page, request->rotation, image);
        }
        // A document closed while its pictures were on their way (the list changed and the
        // organizer loaded another) has nothing to show, and nothing failed: an empty picture,
        // not a null one that the view reports as an error.
        if (image.isNull() && !PageRenderer::shared().hasDocument(request->serial)) {
            image = QImage(wanted, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
        }
    }
    if (size) *size = image.size();
    return image;
}

}  // namespace zintu
