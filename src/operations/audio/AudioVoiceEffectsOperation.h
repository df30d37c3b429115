#pragma once

#include "audiofx/OfflineRender.h"
#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QStringList>

namespace zintu {

class AudioVoiceEffectsConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // The raw value of the effect: "Chipmunk", "Deep", "Robot", "Cathedral" or "Radio".
    Q_PROPERTY(QString effect READ effectRaw WRITE setEffectRaw NOTIFY changed)
    Q_PROPERTY(QStringList effectOptions READ effectOptions CONSTANT)

public:
    using Effect = audiofx::VoiceEffect;
    using OperationConfig::OperationConfig;

    Effect effect = Effect::chipmunk;

    // The label in the view and the word in the status; its lower case names the output.
    static QString rawValue(Effect effect);
    QString effectRaw() const { return rawValue(effect); }
    void setEffectRaw(const QString& raw);
    // The five raw values, in the order the view offers them.
    static QStringList effectOptions();

Q_SIGNALS:
    void changed();
};

class AudioVoiceEffectsOperation final : public ConfigurablePerFileOperationOf<AudioVoiceEffectsConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const AudioVoiceEffectsConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
