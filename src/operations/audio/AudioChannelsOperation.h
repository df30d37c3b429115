/*
 * Declares the mode setting, its text form for QML, the per-file operation and the block-level
 * remap it relies on. The remap is a free function that needs no reader or output, so it can be
 * called on a buffer alone.
 */
#pragma once

#include "framework/Operation.h"
#include "media/AudioBuffer.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class AudioChannelsConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "→ Mono", "Swap L/R", "→ Stereo"
    Q_PROPERTY(QString mode READ modeRaw WRITE setModeRaw NOTIFY changed)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)

public:
    enum class Mode { mono, swap, stereo };

    using OperationConfig::OperationConfig;

    Mode mode = Mode::mono;

    static QList<Mode> allModes();
    static QString rawValue(Mode mode);
    QString modeRaw() const { return rawValue(mode); }
    // Goes through the text rather than the enum, and emits changed() only when the mode really
    // becomes another one.
    void setModeRaw(const QString& raw);
    static QVariantList modeOptions();

Q_SIGNALS:
    void changed();
};

// The channels of `block` remapped by `mode`; `fileName` names the file in the refusal of a
// mono swap.
AudioBuffer remapChannels(const AudioBuffer& block, AudioChannelsConfig::Mode mode, const QString& fileName);

class AudioChannelsOperation final : public ConfigurablePerFileOperationOf<AudioChannelsConfig> {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, const AudioChannelsConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
