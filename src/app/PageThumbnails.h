#pragma once

#include "pdfrender/PdfRender.h"

#include <QCache>
#include <QImage>
#include <QMutex>
#include <QQuickImageProvider>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace zintu {

// Rendered pages of the open documents, so that scrolling back or opening the organizer again
// shows them at once. Keyed by the document's serial, which is never reused, so a document
// opened later can never be shown another's pages; a closed document's entries are dropped.
// Bounded by the number of pictures, the least recently used going first. Any thread.
class ThumbnailCache {
public:
    static ThumbnailCache& shared();
    explicit ThumbnailCache(int countLimit = 512);

    // The picture of the page turned to `rotation`, when one is held that covers `size` in
    // at least one direction (pictures keep the page's shape, so one side is the tight one).
    std::optional<QImage> find(quint64 serial, int page, int rotation, const QSize& size);
    void insert(quint64 serial, int page, int rotation, const QImage& image);
    void dropDocument(quint64 serial);
    int count() const;
    int countLimit() const { return m_countLimit; }

private:
    struct Key {
        quint64 serial;
        int page;
        int rotation;
        bool operator==(const Key&) const = default;
        friend size_t qHash(const Key& key, size_t seed) {
            return qHashMulti(seed, key.serial, key.page, key.rotation);
        }
    };

    const int m_countLimit;
    mutable QMutex m_lock;
    QCache<Key, QImage> m_images;
};

// Renders the pages of the documents the organizer has open, from any thread. Each document is
// registered under a serial; a render reads it through a reader of its own, one per thread that
// renders at the same time.
class PageRenderer {
public:
    static PageRenderer& shared();

    // Registers the document at `path`, with a reader opened already when there is one, and
    // returns its serial. Pages marked in `undrawable` are never rendered (their pictures stay
    // empty).
    quint64 addDocument(const QString& path, std::unique_ptr<pdf::RenderablePdf> reader = {},
                        std::vector<bool> undrawable = {});
    // Forgets the document and its cached pictures; renders under way finish unseen.
    void removeDocument(quint64 serial);
    bool hasDocument(quint64 serial) const;

    // Page `index` (zero-based) of the document, turned to `rotation` degrees in all, scaled to
    // fit `size` pixels, on white. Null when the document is not registered, has no such page or
    // cannot be read.
    QImage render(quint64 serial, int index, int rotation, const QSize& size);

private:
    struct Source;
    std::shared_ptr<Source> source(quint64 serial) const;

    mutable QMutex m_lock;
    quint64 m_nextSerial = 1;
    std::map<quint64, std::shared_ptr<Source>> m_sources;
};

// "image://pdfpages/<serial>/<page>/<rotation>": the page's thumbnail, cached.
// "image://pdfpages/<serial>/<page>/<rotation>/large": a large picture for the page preview,
// rendered for the size asked and not cached.
// Rendered on the image loader's thread, never the GUI thread. Qt drops requests for pictures
// nobody shows any more before they start, so scrolling past pages costs nothing.
class PDFThumbnailProvider : public QQuickImageProvider {
public:
    PDFThumbnailProvider();
    static QString providerName() { return QStringLiteral("pdfpages"); }
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace zintu
