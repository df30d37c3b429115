/*
 * Declares the settings and the operation for making ringtones; the start point is chosen in the
 * settings, while the length of the cut is worked out from the file itself.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class RingtoneConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double start MEMBER start NOTIFY changed)
    Q_PROPERTY(double duration MEMBER duration NOTIFY changed)
    Q_PROPERTY(QString startText READ startText NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double start = 0;
    // Seconds in the first input, or 0 when unknown. The operation doesn't use it for the cut,
    // which counts decoded frames instead.
    double duration = 0;

    QString startText() const;

Q_SIGNALS:
    void changed();
};

// Up to 30 seconds from the start point, with short fades, as an AAC .m4r file.
class RingtoneOperation final : public ConfigurablePerFileOperationOf<RingtoneConfig> {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<RingtoneConfig> makeConfig(const InputList& inputs);

    FileResult process(const InputFile& input, const RingtoneConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
