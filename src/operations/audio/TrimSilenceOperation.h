#pragma once

#include "framework/Operation.h"
#include "media/AudioBuffer.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

#include <vector>

namespace zintu {

class TrimSilenceConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "Trim ends", "Split"
    Q_PROPERTY(QString mode READ modeRaw WRITE setModeRaw NOTIFY changed)
    Q_PROPERTY(double thresholdDB MEMBER thresholdDB NOTIFY changed)
    Q_PROPERTY(double minSilence MEMBER minSilence NOTIFY changed)
    Q_PROPERTY(bool showsMinSilence READ showsMinSilence NOTIFY changed)
    // "-40 dB", "0.5s"
    Q_PROPERTY(QString thresholdText READ thresholdText NOTIFY changed)
    Q_PROPERTY(QString minSilenceText READ minSilenceText NOTIFY changed)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)

public:
    enum class Mode { trim, split };

    using OperationConfig::OperationConfig;

    Mode mode = Mode::trim;
    double thresholdDB = -40;
    double minSilence = 0.5;

    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRaw(const QString& raw);
    QString modeRaw() const { return rawValue(mode); }
    void setModeRaw(const QString& raw);
    bool showsMinSilence() const { return mode == Mode::split; }
    QString thresholdText() const;
    QString minSilenceText() const;
    static QVariantList modeOptions();

Q_SIGNALS:
    void changed();
};

// A run of sound: frames [start, end) of one input.
struct SoundSegment {
    qint64 start = 0;
    qint64 end = 0;
    friend bool operator==(const SoundSegment&, const SoundSegment&) = default;
};

// The segments from per-window loudness: `loud[i]` says whether window i (frames i·w to
// min((i + 1)·w, frames)) reached the threshold. Empty when no window did.
std::vector<SoundSegment> findSoundSegments(const std::vector<bool>& loud, qint64 windowFrames, qint64 frames,
                                            TrimSilenceConfig::Mode mode, qint64 minSilenceFrames);
// The same for a buffer in memory, windows of 30 ms.
std::vector<SoundSegment> findSoundSegments(const AudioBuffer& buffer, TrimSilenceConfig::Mode mode,
                                            float thresholdDB, double minSilenceSeconds);

class TrimSilenceOperation final : public ConfigurableOperationOf<TrimSilenceConfig> {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, TrimSilenceConfig& config,
                        OperationContext& context) override;
};

}  // namespace zintu
