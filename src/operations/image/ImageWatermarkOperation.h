#pragma once

#include "framework/Operation.h"
#include "framework/Parallel.h"
#include "imageio/ImageRewrite.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QUrl>

#include <optional>

namespace zintu {

// A text or picture mark, its place (one of nine anchors, or tiled), its opacity and its width as
// a fraction of the image's width.
class ImageWatermarkConfig : public OperationConfig, public PreviewableConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "Text" or "Image"
    Q_PROPERTY(QString kind READ kindValue WRITE setKindValue NOTIFY changed)
    Q_PROPERTY(QString text MEMBER text NOTIFY changed)
    Q_PROPERTY(QColor textColor MEMBER textColor NOTIFY changed)
    // "↖", "↑", "↗", "←", "•", "→", "↙", "↓", "↘" or "Tile"
    Q_PROPERTY(QString position READ positionValue WRITE setPositionValue NOTIFY changed)
    Q_PROPERTY(double opacity MEMBER opacity NOTIFY changed)
    Q_PROPERTY(double scale MEMBER scale NOTIFY changed)
    Q_PROPERTY(QString watermarkName READ watermarkName NOTIFY changed)
    Q_PROPERTY(bool loadingImage READ loadingImage NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    enum class Kind { text, image };
    enum class Position {
        topLeft,
        top,
        topRight,
        left,
        center,
        right,
        bottomLeft,
        bottom,
        bottomRight,
        tiled
    };
    static QString rawValue(Kind kind);
    static std::optional<Kind> kindFromRawValue(const QString& raw);
    static QString rawValue(Position position);
    static std::optional<Position> positionFromRawValue(const QString& raw);

    Kind markKind = Kind::text;
    QString text = QStringLiteral("© Zintu");
    QColor textColor = Qt::white;
    Position place = Position::bottomRight;
    double opacity = 0.6;
    double scale = 0.28;
    double margin = 0.04;  // of the shorter side; no control changes it
    // The chosen picture as stored (no orientation applied), 8-bit sRGB with alpha.
    std::optional<vips::VImage> watermarkImage;

    QString kindValue() const { return rawValue(markKind); }
    void setKindValue(const QString& raw);
    QString positionValue() const { return rawValue(place); }
    void setPositionValue(const QString& raw);
    QString watermarkName() const { return m_watermarkName; }
    bool loadingImage() const { return m_loading; }

    // Reads the picture off the GUI thread; meanwhile the name shows and no mark is drawn. A file
    // that is no picture leaves no mark, its name still shown.
    Q_INVOKABLE void chooseImage(const QUrl& file);
    // The same, at once, on the calling thread.
    void setWatermarkImageFile(const QString& path);

    std::function<vips::VImage(const vips::VImage&)> previewTransform() const override;

Q_SIGNALS:
    void changed();

private:
    QString m_watermarkName;
    bool m_loading = false;  // the latest chosen picture is not read yet
    parallel::PreviewExecutor m_pictureReader;
    quint64 m_choice = 0;
};

class ImageWatermarkOperation final : public ConfigurablePerFileOperationOf<ImageWatermarkConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const ImageWatermarkConfig& config,
                       OperationContext& context) override;

    // What a mark needs, copied from the configuration so that it may be used on any thread.
    struct Settings {
        ImageWatermarkConfig::Kind kind = ImageWatermarkConfig::Kind::text;
        QString text;
        QColor textColor;
        ImageWatermarkConfig::Position position = ImageWatermarkConfig::Position::bottomRight;
        double opacity = 0.6;
        double scale = 0.28;
        double margin = 0.04;
        std::optional<vips::VImage> picture;
    };
    static Settings settingsOf(const ImageWatermarkConfig& config);

    // The image with the mark composited on it, the image's own size; the image itself without a
    // usable mark.
    static vips::VImage applyWatermark(const vips::VImage& image, const Settings& settings);
    // The top-left corners of the marks of mw × mh on an image of w × h, unrounded. Anchors and
    // the tiling lattice are measured from the image's bottom-left corner.
    static QList<QPointF> markPlaces(double w, double h, double mw, double mh,
                                     ImageWatermarkConfig::Position position, double margin);
};

}  // namespace zintu
