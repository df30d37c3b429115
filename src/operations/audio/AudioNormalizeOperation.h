#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class AudioNormalizeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double targetDB MEMBER targetDB NOTIFY changed)
    // "-1.0 dB"
    Q_PROPERTY(QString targetText READ targetText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double targetDB = -1.0;

    QString targetText() const;

Q_SIGNALS:
    void changed();
};

// Peak normalisation: one gain for the whole file so that its loudest sample reaches the target.
class AudioNormalizeOperation final : public ConfigurablePerFileOperationOf<AudioNormalizeConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const AudioNormalizeConfig& config,
                       OperationContext& context) override;
};

// The gain that takes `peak` to `targetDB`, in single precision.
float normalizeGain(double targetDB, float peak);

}  // namespace zintu
