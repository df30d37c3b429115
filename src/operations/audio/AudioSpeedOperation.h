#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class AudioSpeedConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double rate MEMBER rate NOTIFY changed)
    Q_PROPERTY(double pitch MEMBER pitch NOTIFY changed)
    Q_PROPERTY(QString rateText READ rateText NOTIFY changed)
    Q_PROPERTY(QString pitchText READ pitchText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double rate = 1.0;  // 2 plays twice as fast; the view keeps it within 0.5...2
    double pitch = 0;   // semitones; the view keeps it within −12...12 in whole steps

    // "1.25×", "+0 st", "-5 st".
    QString rateText() const;
    QString pitchText() const;

Q_SIGNALS:
    void changed();
};

class AudioSpeedOperation final : public ConfigurablePerFileOperationOf<AudioSpeedConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const AudioSpeedConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
