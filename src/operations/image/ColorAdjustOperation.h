#pragma once

#include "framework/Operation.h"
#include "imageio/ImageRewrite.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

// The seven settings, as a value a run or a preview render works from.
struct ColorAdjustSettings {
    double brightness = 0;
    double contrast = 1;
    double saturation = 1;
    double exposure = 0;
    double vibrance = 0;
    double temperature = 6500;
    double tint = 0;
};

class ColorAdjustConfig : public OperationConfig, public PreviewableConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double brightness MEMBER brightness NOTIFY changed)
    Q_PROPERTY(double contrast MEMBER contrast NOTIFY changed)
    Q_PROPERTY(double saturation MEMBER saturation NOTIFY changed)
    Q_PROPERTY(double exposure MEMBER exposure NOTIFY changed)
    Q_PROPERTY(double vibrance MEMBER vibrance NOTIFY changed)
    Q_PROPERTY(double temperature MEMBER temperature NOTIFY changed)
    Q_PROPERTY(double tint MEMBER tint NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double brightness = 0;
    double contrast = 1;
    double saturation = 1;
    double exposure = 0;
    double vibrance = 0;
    double temperature = 6500;
    double tint = 0;

    ColorAdjustSettings settings() const;
    // Every field back to its neutral value.
    Q_INVOKABLE void reset();
    std::function<vips::VImage(const vips::VImage&)> previewTransform() const override;

Q_SIGNALS:
    void changed();
};

class ColorAdjustOperation final : public ConfigurablePerFileOperationOf<ColorAdjustConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const ColorAdjustConfig& config,
                       OperationContext& context) override;

    // The chain: exposure, colour controls (always), vibrance, white point; each other step
    // skipped at its neutral value. 8-bit result in the picture's own colour model.
    static vips::VImage apply(const vips::VImage& image, const ColorAdjustSettings& settings);
};

}  // namespace zintu
