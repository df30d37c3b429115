#pragma once

#include <QtQml/qqmlregistration.h>
#include <QFutureWatcher>
#include <QImage>
#include <QQuickPaintedItem>
#include <QSizeF>

#include <optional>

namespace zintu {

// A decoded picture for the preview: at most 1600 pixels on its longer side, oriented, and the
// stored pixel size of the file's first image (before orientation).
struct LoadedImage {
    QImage image;
    QSizeF pixelSize;
};

// Decodes with libvips; none when the file is not an image it can read. Any thread.
std::optional<LoadedImage> loadThumbnail(const QString& path, int maxSide = 1600);

// "4032 × 3024": whole pixels, truncated.
QString pixelSizeText(const QSizeF& size);

// Shows the preview of one image file: decodes it off the GUI thread whenever `source` changes and
// paints it scaled to fit, keeping its aspect ratio.
class ImagePreview : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(QString pixelSizeText READ pixelSizeText NOTIFY statusChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY statusChanged)
    Q_PROPERTY(QSize decodedSize READ decodedSize NOTIFY statusChanged)
public:
    enum Status { Loading, Ready, Error };
    Q_ENUM(Status)

    explicit ImagePreview(QQuickItem* parent = nullptr);
    ~ImagePreview() override;

    QString source() const { return m_source; }
    void setSource(const QString& path);
    Status status() const { return m_status; }
    QString pixelSizeText() const;
    QString errorText() const { return m_errorText; }
    QSize decodedSize() const { return m_image.size(); }

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void sourceChanged();
    void statusChanged();

private:
    QString m_source;
    Status m_status = Loading;
    QImage m_image;
    std::optional<QSizeF> m_pixelSize;
    QString m_errorText;
    QFutureWatcher<std::optional<LoadedImage>>* m_watcher = nullptr;
};

}  // namespace zintu
