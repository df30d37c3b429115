#include "operations/image/LiveAdjustPreview.h"

#include "imageio/ImageRewrite.h"

#include "framework/OperationError.h"

#include <QCoreApplication>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QQmlEngine>
#include <QQuickImageProvider>
#include <QUuid>

using vips::VImage;

namespace zintu {

namespace {

const QString kProviderName = QStringLiteral("zintu-preview");

QMutex& storeMutex() {
    static QMutex mutex;
    return mutex;
}
QHash<QString, QImage>& store() {
    static QHash<QString, QImage> images;
    return images;
}

class PreviewImageProvider final : public QQuickImageProvider {
public:
    PreviewImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}
    QImage requestImage(const QString& id, QSize* size, const QSize&) override {
        // "<preview id>/<generation>": the generation only makes each new picture a new URL.
        const QImage image = LiveAdjustPreview::imageFor(id.section(QLatin1Char('/'), 0, 0));
        if (size) *size = image.size();
        return image;
    }
};

}  // namespace

LiveAdjustPreview::LiveAdjustPreview(QObject* parent)
    : QObject(parent), m_id(QUuid::createUuid().toString(QUuid::Id128)) {}

LiveAdjustPreview::~LiveAdjustPreview() {
    const QMutexLocker lock(&storeMutex());
    store().remove(m_id);
}

QImage LiveAdjustPreview::imageFor(const QString& id) {
    const QMutexLocker lock(&storeMutex());
    return store().value(id);
}

QUrl LiveAdjustPreview::imageUrl() const {
    if (m_image.isNull()) return {};
    return QUrl(QStringLiteral("image://%1/%2/%3").arg(kProviderName, m_id).arg(m_imageGeneration));
}

void LiveAdjustPreview::registerProvider() {
    QQmlEngine* engine = qmlEngine(this);
    if (engine && !engine->imageProvider(kProviderName))
        engine->addImageProvider(kProviderName, new PreviewImageProvider);
}

void LiveAdjustPreview::setSource(const QString& source) {
    if (source == m_source) return;
    m_source = source;
    Q_EMIT sourceChanged();
    registerProvider();
    startLoad();
}

void LiveAdjustPreview::setConfig(QObject* config) {
    if (config == m_config) return;
    disconnect(m_configConnection);
    m_config = config;
    if (config && config->metaObject()->indexOfSignal("changed()") >= 0)
        m_configConnection = connect(config, SIGNAL(changed()), this, SLOT(requestRenderSlot()));
    Q_EMIT configChanged();
    registerProvider();
    requestRender();
}

std::optional<VImage> LiveAdjustPreview::loadThumbnail(const QString& path, int maxPixelSize) {
    try {
        const ImageHeader header = readImageHeader(path);
        if (header.width < 1 || header.height < 1) return std::nullopt;
        // Never enlarged; decoded as small as the loader can and streamed through the shrink.
        const double s = std::min(1.0, double(maxPixelSize) / std::max(header.width, header.height));
        const qint64 w = std::max<qint64>(1, qRound64(header.width * s));
        const qint64 h = std::max<qint64>(1, qRound64(header.height * s));
        FrameOptions options;
        options.access = PixelAccess::streamed;
        options.minScale = s;
        const ImageFrame frame = loadImageFrame(path, 0, options);
        VImage image = frame.image;
        const bool alpha = vips_image_hasalpha(image.get_image());
        if (alpha) image = image.premultiply();
        image = image.resize(double(w) / image.width(),
                             VImage::option()->set("vscale", double(h) / image.height()));
        if (alpha) image = image.unpremultiply().cast(frame.image.format());
        // Turning needs the rows in any order: the small picture is turned, not the stream.
        return applyOrientation(image.copy_memory(), frame.properties.orientation()).copy_memory();
    } catch (const OperationError&) {
        return std::nullopt;
    } catch (const vips::VError&) {
        vips_error_clear();
        return std::nullopt;
    }
}

QImage LiveAdjustPreview::render(const VImage& base, const std::function<VImage(const VImage&)>& transform) {
    try {
        // The whole result, as the run writes it: an effect that adds a margin (a border, padding
        // to a square) shows it on every side, the picture in the place it takes in the output.
        VImage out = transform ? transform(base) : base;
        out = convertImageToColorSpace(out, TargetColourSpace::sRGB);
        if (out.bands() == 1 || out.bands() == 2) out = out.colourspace(VIPS_INTERPRETATION_sRGB);
        if (out.bands() == 3) out = out.bandjoin_const({255.0});
        if (out.format() != VIPS_FORMAT_UCHAR) out = out.cast(VIPS_FORMAT_UCHAR);
        out = out.copy_memory();
        size_t length = 0;
        const void* pixels = out.write_to_memory(&length);
        QImage image(
            static_cast<const uchar*>(pixels), out.width(), out.height(), out.width() * 4,
            QImage::Format_RGBA8888, [](void* data) { g_free(data); }, const_cast<void*>(pixels));
        return image.copy();
    } catch (const vips::VError&) {
        vips_error_clear();
        return {};
    }
}

void LiveAdjustPreview::startLoad() {
    const quint64 generation = ++m_loadGeneration;
    const QUrl url(m_source);
    const QString path = url.isLocalFile() ? url.toLocalFile() : m_source;
    QPointer<LiveAdjustPreview> self(this);
    m_loads.request([self, path, generation] {
        auto thumbnail = loadThumbnail(path);
        QMetaObject::invokeMethod(
            qApp,
            [self, thumbnail = std::move(thumbnail), generation]() mutable {
                // A load for an input that was replaced meanwhile is dropped; a failed one keeps
                // what was shown.
                if (!self || generation != self->m_loadGeneration || !thumbnail) return;
                self->m_base = std::move(thumbnail);
                self->m_baseSize = QSize(self->m_base->width(), self->m_base->height());
                self->requestRender();
            },
            Qt::QueuedConnection);
    });
}

void LiveAdjustPreview::requestRenderSlot() { requestRender(); }

void LiveAdjustPreview::requestRender() {
    if (!m_base) return;
    // While one render works, only the latest of the settings asked for meanwhile is rendered next.
    // The settings are read here, on the GUI thread; the render works on its own copy of them.
    std::function<VImage(const VImage&)> transform;
    if (auto* previewable = dynamic_cast<PreviewableConfig*>(m_config.data()))
        transform = previewable->previewTransform();
    QPointer<LiveAdjustPreview> self(this);
    const VImage base = *m_base;
    m_renders.request([self, base, transform] {
        QImage image = render(base, transform);
        QMetaObject::invokeMethod(
            qApp,
            [self, image = std::move(image)] {
                if (!self) return;
                if (!image.isNull()) {
                    self->m_image = image;
                    ++self->m_imageGeneration;
                    {
                        const QMutexLocker lock(&storeMutex());
                        store().insert(self->m_id, image);
                    }
                    Q_EMIT self->imageChanged();
                }
            },
            Qt::QueuedConnection);
    });
}

}  // namespace zintu
