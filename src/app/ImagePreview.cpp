/*
 * Turns the path of an image file into a picture painted in a Qt Quick item. setSource clears the
 * old state on the GUI thread and starts loadThumbnail on a background one; the watcher's finished
 * handler then stores the picture, its size or an error text, sets the status and asks for a
 * repaint. m_watcher is the decode whose result still counts, null when none is pending. A new
 * source disconnects it, so that a late picture can't replace a newer one.
 */
#include "app/ImagePreview.h"

#include "framework/DisplayText.h"
#include "imageio/ImageIO.h"
#include "platform/Bookmark.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include "framework/Parallel.h"
#include "platform/LocalNames.h"

#include <vips/vips.h>

namespace zintu {

namespace {

// Owns one reference, so that each early return of loadThumbnail releases what was made so far.
// Two of these may hold the same image only if each has a reference of its own.
struct VipsRef {
    VipsImage* image = nullptr;
    ~VipsRef() {
        if (image) g_object_unref(image);
    }
};

struct SourceRef {
    VipsSource* source = nullptr;
    ~SourceRef() {
        if (source) g_object_unref(source);
    }
};

}  // namespace

std::optional<LoadedImage> loadThumbnail(const QString& path, int maxSide) {
    ensureImageIO();
    const QByteArray file = QFile::encodeName(path);
    // Sources take the name as it is: no "[options]" suffix parsing on a name from outside.
    SourceRef headerSource{vips_source_new_from_file(file.constData())};
    if (!headerSource.source) {
        vips_error_clear();
        return std::nullopt;
    }
    VipsRef header{
        vips_image_new_from_source(headerSource.source, "", "access", VIPS_ACCESS_SEQUENTIAL, nullptr)};
    if (!header.image) {
        vips_error_clear();
        return std::nullopt;
    }
    const QSizeF pixelSize(vips_image_get_width(header.image), vips_image_get_height(header.image));

    // The thumbnail gets a source of its own, as the header image still reads from the first.
    SourceRef source{vips_source_new_from_file(file.constData())};
    VipsRef thumb;
    // Both sides are limited to maxSide: with 1600, a picture of 4032 × 3024 becomes 1600 × 1200.
    // VIPS_SIZE_DOWN only shrinks, so one of 200 × 100 keeps its size.
    if (!source.source || vips_thumbnail_source(source.source, &thumb.image, maxSide, "height", maxSide,
                                                "size", VIPS_SIZE_DOWN, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    VipsRef srgb;
    if (vips_colourspace(thumb.image, &srgb.image, VIPS_INTERPRETATION_sRGB, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    VipsRef bytes;
    // The QImage formats used below hold 8 bits a channel, whatever depth the file had.
    if (vips_cast_uchar(srgb.image, &bytes.image, nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    const int bands = vips_image_get_bands(bytes.image);
    VipsRef shaped;
    if (bands == 3 || bands == 4) {
        shaped.image = bytes.image;
        // Both VipsRefs release this image at the end, so the second needs its own reference.
        g_object_ref(shaped.image);
    } else if (vips_extract_band(bytes.image, &shaped.image, 0, "n", std::min(bands, 3), nullptr) != 0) {
        vips_error_clear();
        return std::nullopt;
    }
    const int outBands = vips_image_get_bands(shaped.image);
    size_t size = 0;
    void* memory = vips_image_write_to_memory(shaped.image, &size);
    if (!memory) {
        vips_error_clear();
        return std::nullopt;
    }
    const int width = vips_image_get_width(shaped.image);
    const int height = vips_image_get_height(shaped.image);
    QImage image;
    if (outBands == 4 || outBands == 3) {
        // The view only borrows the buffer, whose rows are packed without padding, hence the
        // explicit line length (1600 pixels in 3 bands take 4800 bytes). copy() gives the image
        // its own pixels before g_free below.
        const QImage view(static_cast<const uchar*>(memory), width, height, qsizetype(width) * outBands,
                          outBands == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        image = view.copy();
    }
    g_free(memory);
    if (image.isNull()) return std::nullopt;
    return LoadedImage{image, pixelSize};
}

QString pixelSizeText(const QSizeF& size) {
    return QString::number(qint64(size.width())) + QStringLiteral(" \u00D7 ") +
           QString::number(qint64(size.height()));
}

ImagePreview::ImagePreview(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

ImagePreview::~ImagePreview() {
    if (m_watcher) m_watcher->disconnect(this);
}

QString ImagePreview::pixelSizeText() const {
    return m_pixelSize ? zintu::pixelSizeText(*m_pixelSize) : QString();
}

void ImagePreview::setSource(const QString& path) {
    if (path == m_source) return;
    m_source = path;
    Q_EMIT sourceChanged();
    m_image = QImage();
    m_pixelSize.reset();
    m_errorText.clear();
    m_status = Loading;
    Q_EMIT statusChanged();
    update();
    if (m_watcher) {
        // An earlier decode finishes in the background; its picture reaches nobody.
        m_watcher->disconnect(this);
        m_watcher->deleteLater();
        m_watcher = nullptr;
    }
    // No source is not an error: the item stays blank, with the status at Loading.
    if (path.isEmpty()) return;

    m_watcher = new QFutureWatcher<std::optional<LoadedImage>>(this);
    QFutureWatcher<std::optional<LoadedImage>>* watcher = m_watcher;
    // Connected before setFuture, so that a decode which ends at once is not missed.
    connect(watcher, &QFutureWatcher<std::optional<LoadedImage>>::finished, this, [this, watcher, path] {
        const std::optional<LoadedImage> loaded = watcher->result();
        watcher->deleteLater();
        m_watcher = nullptr;
        if (loaded) {
            m_image = loaded->image;
            m_pixelSize = loaded->pixelSize;
            m_status = Ready;
        } else {
            m_errorText = QStringLiteral("Couldn't preview ") + withEscapedControls(fileNameOf(path)) + u'.';
            m_status = Error;
        }
        Q_EMIT statusChanged();
        update();
    });
    watcher->setFuture(parallel::background([path] {
        // Held on the worker for as long as the file is being read.
        const ScopedAccess access(path);
        return loadThumbnail(path);
    }));
}

void ImagePreview::paint(QPainter* painter) {
    if (m_image.isNull()) return;
    const QSizeF box = size();
    // An image of 1600 × 1200 in a box of 800 × 800 becomes 800 × 600 and starts 100 down, which
    // centres it.
    QSizeF fitted = QSizeF(m_image.size()).scaled(box, Qt::KeepAspectRatio);
    const QRectF target((box.width() - fitted.width()) / 2, (box.height() - fitted.height()) / 2,
                        fitted.width(), fitted.height());
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawImage(target, m_image);
}

}  // namespace zintu
