#pragma once

#include "framework/Parallel.h"
#include "imageio/ImageIO.h"

#include <QtQml/qqmlregistration.h>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>

namespace zintu {

// The live preview of the configuration views: decodes a thumbnail of the first input (at most
// 1000 px on its longer side, upright) once, off the GUI thread, and renders the configuration's
// effect on it off the GUI thread whenever a setting changes; when settings change faster than
// renders finish, only the latest settings are rendered. QML shows `imageUrl` through the image
// provider "zintu-preview", which the preview registers with its engine.
class LiveAdjustPreview : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The file to preview: a path or a file URL.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    // A configuration object that implements PreviewableConfig and has a changed() signal.
    Q_PROPERTY(QObject* config READ config WRITE setConfig NOTIFY configChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY imageChanged)
    Q_PROPERTY(QUrl imageUrl READ imageUrl NOTIFY imageChanged)

public:
    explicit LiveAdjustPreview(QObject* parent = nullptr);
    ~LiveAdjustPreview() override;

    QString source() const { return m_source; }
    void setSource(const QString& source);
    QObject* config() const { return m_config; }
    void setConfig(QObject* config);
    bool ready() const { return !m_image.isNull(); }
    QUrl imageUrl() const;
    // The picture shown now (null until the first render).
    QImage image() const { return m_image; }
    // The decoded thumbnail's size (empty until it is loaded).
    QSize baseSize() const { return m_baseSize; }

    // At most 1000 px on the longer side, never enlarged, turned upright; none when the file is
    // not a decodable image. Runs on any thread.
    static std::optional<vips::VImage> loadThumbnail(const QString& path, int maxPixelSize = 1000);
    // The effect on the thumbnail, the whole of its result with the result's own size (larger
    // than the thumbnail when the effect adds a margin), as an 8-bit sRGB picture.
    static QImage render(const vips::VImage& base,
                         const std::function<vips::VImage(const vips::VImage&)>& transform);

    // The pictures of all live previews, by the id in their URL, for the image provider.
    static QImage imageFor(const QString& id);

Q_SIGNALS:
    void sourceChanged();
    void configChanged();
    void imageChanged();

private Q_SLOTS:
    void requestRenderSlot();

private:
    void startLoad();
    void requestRender();
    void registerProvider();

    QString m_source;
    QPointer<QObject> m_config;
    QMetaObject::Connection m_configConnection;
    std::optional<vips::VImage> m_base;
    QSize m_baseSize;
    QImage m_image;
    quint64 m_loadGeneration = 0;
    quint64 m_imageGeneration = 0;
    parallel::PreviewExecutor m_loads;
    parallel::PreviewExecutor m_renders;
    QString m_id;
};

}  // namespace zintu
