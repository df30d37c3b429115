#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>
#include <QVariantList>

namespace zintu {

class VideoReverseConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    // "Reverse", "Boomerang"
    Q_PROPERTY(QString mode READ modeRaw WRITE setModeRaw NOTIFY changed)
    Q_PROPERTY(QVariantList modeOptions READ modeOptions CONSTANT)

public:
    enum class Mode { reverse, boomerang };
    using OperationConfig::OperationConfig;

    Mode mode = Mode::reverse;

    // The segment's label, and the first word of the status.
    static QString rawValue(Mode mode);
    QString modeRaw() const { return rawValue(mode); }
    void setModeRaw(const QString& raw);
    static QVariantList modeOptions();

Q_SIGNALS:
    void changed();
};

// Each movie played backwards, or there and back, as a new silent movie.
class VideoReverseOperation final : public ConfigurablePerFileOperationOf<VideoReverseConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoReverseConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
