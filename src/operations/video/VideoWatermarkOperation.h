#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QPointF>
#include <QSizeF>
#include <QStringList>

#include <optional>

namespace zintu {

class VideoWatermarkConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString text READ textValue WRITE setText NOTIFY changed)
    Q_PROPERTY(QString position READ positionRaw WRITE setPositionRaw NOTIFY changed)
    Q_PROPERTY(double opacity READ opacityValue WRITE setOpacity NOTIFY changed)
    Q_PROPERTY(double scale READ scaleValue WRITE setScale NOTIFY changed)
    Q_PROPERTY(QColor color READ colorValue WRITE setColor NOTIFY changed)

public:
    // In the grid's order, row by row from the top left.
    enum class Position { topLeft, top, topRight, left, center, right, bottomLeft, bottom, bottomRight };
    using OperationConfig::OperationConfig;

    QString text = QStringLiteral("© Zintu");
    Position position = Position::bottomRight;
    double opacity = 0.7;
    double scale = 0.25;
    QColor color = Qt::white;

    // "↖", "↑", "↗", "←", "•", "→", "↙", "↓", "↘": the label of the position's button.
    static QString rawValue(Position position);
    static std::optional<Position> positionFromRaw(const QString& raw);

    QString textValue() const { return text; }
    void setText(const QString& value);
    QString positionRaw() const { return rawValue(position); }
    void setPositionRaw(const QString& raw);
    double opacityValue() const { return opacity; }
    void setOpacity(double value);
    double scaleValue() const { return scale; }
    void setScale(double value);
    QColor colorValue() const { return color; }
    void setColor(const QColor& value);

Q_SIGNALS:
    void changed();
};

// A line of text stamped on every frame of each movie.
class VideoWatermarkOperation final : public ConfigurablePerFileOperationOf<VideoWatermarkConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoWatermarkConfig& config,
                       OperationContext& context) override;

    // The stamp's top-left corner on a W × H frame for a stamp of w × h, unrounded: the margin is
    // 0.04 × H on both axes; the places are measured from the bottom-left corner.
    static QPointF stampCorner(VideoWatermarkConfig::Position position, QSizeF frame, QSizeF stamp);
};

}  // namespace zintu
