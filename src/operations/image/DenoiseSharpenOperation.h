#pragma once

#include "framework/Operation.h"
#include "imageio/ImageRewrite.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class DenoiseSharpenConfig : public OperationConfig, public PreviewableConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double denoise MEMBER denoise NOTIFY changed)
    Q_PROPERTY(double sharpen MEMBER sharpen NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double denoise = 0;    // 0...1: noise levels 0...0.05
    double sharpen = 0.4;  // unsharp-mask intensity

    std::function<vips::VImage(const vips::VImage&)> previewTransform() const override;

Q_SIGNALS:
    void changed();
};

class DenoiseSharpenOperation final : public ConfigurablePerFileOperationOf<DenoiseSharpenConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const DenoiseSharpenConfig& config,
                       OperationContext& context) override;

    // Noise reduction when denoise > 0, then an unsharp mask (radius 2.5 px) when sharpen > 0.
    static vips::VImage apply(const vips::VImage& image, double denoise, double sharpen);
    // Threshold noise reduction: differences from a local blur below `noiseLevel` (in 0...1 of
    // the value range, judged on luma) are smoothed away, larger ones are edges and are
    // sharpened by `sharpness`.
    static vips::VImage reduceNoise(const vips::VImage& rgb, double noiseLevel, double sharpness);
};

}  // namespace zintu
