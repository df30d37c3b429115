#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QRect>
#include <QSizeF>
#include <QUrl>
#include <QVariantList>

namespace zintu {

class VideoPiPConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(QString overlayName READ overlayNameValue NOTIFY changed)
    // "↖", "↗", "↙", "↘"
    Q_PROPERTY(QString corner READ cornerValue WRITE setCorner NOTIFY changed)
    Q_PROPERTY(double scale READ scaleValue WRITE setScale NOTIFY changed)
    Q_PROPERTY(QVariantList cornerOptions READ cornerOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    QUrl overlayUrl;
    QString overlayName;
    QString corner = QStringLiteral("↘");
    double scale = 0.3;

    QString overlayNameValue() const { return overlayName; }
    QString cornerValue() const { return corner; }
    void setCorner(const QString& value);
    double scaleValue() const { return scale; }
    void setScale(double value);
    static QVariantList cornerOptions();
    Q_INVOKABLE void chooseOverlay(const QUrl& url);

    // Where the overlay of display size `overlay` lands on a main picture of display size
    // `main`: its width `scale` of the main width, its aspect kept, 3 % of the main width from
    // the corner's two edges, the position rounded half away from zero.
    QRect placement(QSizeF main, QSizeF overlay) const;

Q_SIGNALS:
    void changed();
};

class VideoPiPOperation final : public ConfigurablePerFileOperationOf<VideoPiPConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoPiPConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
