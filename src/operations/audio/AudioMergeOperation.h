#pragma once

#include "framework/Operation.h"
#include "media/AudioBuffer.h"
#include "media/AudioOutputFormat.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class AudioMergeConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double crossfade MEMBER crossfade NOTIFY changed)
    Q_PROPERTY(QString format READ formatRaw WRITE setFormatRaw NOTIFY changed)
    // "Off" below 0.05 s, else "2.5s".
    Q_PROPERTY(QString crossfadeText READ crossfadeText NOTIFY changed)
    Q_PROPERTY(QVariantList formatOptions READ formatOptions CONSTANT)

public:
    using OperationConfig::OperationConfig;

    double crossfade = 0;
    AudioOutputFormat format = AudioOutputFormat::m4a;

    QString formatRaw() const { return rawValue(format); }
    void setFormatRaw(const QString& raw);
    QString crossfadeText() const;
    static QVariantList formatOptions();

Q_SIGNALS:
    void changed();
};

// Joins `next` to the frames held back at the end of what was joined so far: the last
// min(held, crossfade, next) frames of `held` and the first of `next` are mixed linearly
// ((1 − t)·held + t·next, t = k/m), the rest of `next` follows. Nothing is dropped.
void appendWithCrossfade(const AudioBuffer& next, AudioBuffer& held, qint64 crossfadeFrames);

// All inputs, in the order given, joined into one file with the first input's rate and channels.
class AudioMergeOperation final : public ConfigurableOperationOf<AudioMergeConfig> {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, AudioMergeConfig& config,
                        OperationContext& context) override;
};

}  // namespace zintu
