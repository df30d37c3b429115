/*
 * Holds the time offset and declares the per-file operation that applies it. The number and its
 * text share one change signal, so a bound label follows the value.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

// Seconds every cue moves: positive later, negative earlier; −30 … 30.
class SubtitleShiftConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double offset READ offset WRITE setOffset NOTIFY changed)
    Q_PROPERTY(QString offsetText READ offsetText NOTIFY changed)
public:
    using OperationConfig::OperationConfig;

    double offset() const { return m_offset; }
    // Ignores NaN and infinity and clamps the rest, so 45 is stored as 30; changed fires only if
    // the stored value differs.
    void setOffset(double seconds);
    // "+1.5s", "-0.3s", "+0.0s".
    QString offsetText() const { return formatOffset(m_offset); }
    // Static so that process can word its status line the same way.
    static QString formatOffset(double seconds);

Q_SIGNALS:
    void changed();

private:
    double m_offset = 0;
};

class SubtitleShiftOperation final : public ConfigurablePerFileOperationOf<SubtitleShiftConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const SubtitleShiftConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
