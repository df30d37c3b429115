#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class AudioFadeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double fadeIn MEMBER fadeIn NOTIFY changed)
    Q_PROPERTY(double fadeOut MEMBER fadeOut NOTIFY changed)
    Q_PROPERTY(double duration MEMBER duration NOTIFY changed)
    // The sliders' upper end: half the first input's length, at least 1 second.
    Q_PROPERTY(double sliderMaximum READ sliderMaximum NOTIFY changed)
    Q_PROPERTY(QString fadeInText READ fadeInText NOTIFY changed)
    Q_PROPERTY(QString fadeOutText READ fadeOutText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double fadeIn = 1.0;
    double fadeOut = 1.0;
    double duration = 0.0;

    double sliderMaximum() const;
    QString fadeInText() const;
    QString fadeOutText() const;

Q_SIGNALS:
    void changed();
};

class AudioFadeOperation final : public ConfigurablePerFileOperationOf<AudioFadeConfig> {
public:
    static const OperationDescriptor descriptor;
    // Reads the first input's length from its header.
    static std::unique_ptr<AudioFadeConfig> makeConfig(const InputList& inputs);

    FileResult process(const InputFile& input, const AudioFadeConfig& config,
                       OperationContext& context) override;
};

// Seconds at a rate as a frame count: truncated, negative and NaN as 0, beyond any file as a
// count no file reaches.
qint64 secondsToFrames(double seconds, int sampleRate);

}  // namespace zintu
