#pragma once

#include "framework/Operation.h"
#include "media/VideoExport.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class VideoColorConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double brightness READ brightnessValue WRITE setBrightness NOTIFY changed)
    Q_PROPERTY(double contrast READ contrastValue WRITE setContrast NOTIFY changed)
    Q_PROPERTY(double saturation READ saturationValue WRITE setSaturation NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double brightness = 0.0;
    double contrast = 1.0;
    double saturation = 1.0;

    double brightnessValue() const { return brightness; }
    void setBrightness(double value);
    double contrastValue() const { return contrast; }
    void setContrast(double value);
    double saturationValue() const { return saturation; }
    void setSaturation(double value);

Q_SIGNALS:
    void changed();
};

// The colour filter for three values; numbers that are not finite count as the neutral ones.
QString colorFilter(double brightness, double contrast, double saturation);

class VideoColorOperation final : public ConfigurablePerFileOperationOf<VideoColorConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoColorConfig& config,
                       OperationContext& context) override;
};

class VideoFadeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double fadeIn READ fadeInValue WRITE setFadeIn NOTIFY changed)
    Q_PROPERTY(double fadeOut READ fadeOutValue WRITE setFadeOut NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double fadeIn = 1.0;
    double fadeOut = 1.0;

    double fadeInValue() const { return fadeIn; }
    void setFadeIn(double value);
    double fadeOutValue() const { return fadeOut; }
    void setFadeOut(double value);

Q_SIGNALS:
    void changed();
};

// The brightness factor at t seconds of a clip D seconds long, fading in over I and out over O.
double fadeFactor(double t, double fadeIn, double fadeOut, double duration);
// Darkens a planar YUV frame (8 or more bits) towards black by f: RGB × f.
void darkenFrame(AVFrame& frame, double f);

class VideoFadeOperation final : public ConfigurablePerFileOperationOf<VideoFadeConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoFadeConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
