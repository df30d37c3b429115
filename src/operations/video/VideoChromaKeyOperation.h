#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QVariantList>

#include <optional>

namespace zintu {

class VideoChromaKeyConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "Blur", "Green", "Black", "White"
    Q_PROPERTY(QString background READ backgroundRaw WRITE setBackgroundRaw NOTIFY changed)
    Q_PROPERTY(QVariantList backgroundOptions READ backgroundOptions CONSTANT)

public:
    // In the picker's order.
    enum class Background { blur, green, black, white };
    using OperationConfig::OperationConfig;

    Background background = Background::blur;

    static QString rawValue(Background background);
    static std::optional<Background> backgroundFromRaw(const QString& raw);
    // What replaces the background: none for the blurred frame itself.
    static std::optional<QColor> fillColour(Background background);

    QString backgroundRaw() const { return rawValue(background); }
    void setBackgroundRaw(const QString& raw);
    static QVariantList backgroundOptions();

Q_SIGNALS:
    void changed();
};

// Keeps the people in each movie and replaces the rest with a blurred copy of the frame or a
// plain colour.
class VideoChromaKeyOperation final : public ConfigurablePerFileOperationOf<VideoChromaKeyConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoChromaKeyConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
