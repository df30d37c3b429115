#pragma once

#include "framework/Operation.h"
#include "imageio/ImageIO.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class ImageConvertConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // The raw value of an ImageOutputFormat ("jpeg", "png", "heic", "tiff").
    Q_PROPERTY(QString targetFormat READ targetFormatRaw WRITE setTargetFormatRaw NOTIFY changed)
    Q_PROPERTY(double quality MEMBER quality NOTIFY changed)
    Q_PROPERTY(bool showsQuality READ showsQuality NOTIFY changed)
    Q_PROPERTY(QString qualityText READ qualityText NOTIFY changed)
    // [{value, label}] of the formats this machine can write, in format order.
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    ImageOutputFormat targetFormat = ImageOutputFormat::jpeg;
    double quality = 0.85;

    QString targetFormatRaw() const { return rawValue(targetFormat); }
    void setTargetFormatRaw(const QString& raw);
    bool showsQuality() const { return isLossy(targetFormat); }
    // The whole number of quality × 100, truncated: 0.57 shows 56.
    QString qualityText() const;
    static QVariantList formatOptions();

Q_SIGNALS:
    void changed();
};

class ImageConvertOperation final : public ConfigurablePerFileOperationOf<ImageConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<ImageConvertConfig> makeConfig(const InputList& inputs);

    FileResult process(const InputFile& input, const ImageConvertConfig& config,
                       OperationContext& context) override;

protected:
};

}  // namespace zintu
