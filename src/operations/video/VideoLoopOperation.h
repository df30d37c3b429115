/*
 * Keeps the repeat count that the view edits as a double and hands it to the operation, which
 * reads it through passes() rather than directly.
 */
#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class VideoLoopConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double count READ countValue WRITE setCount NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    // May hold a fraction or an out-of-range number: setCount() stores what it gets, and the
    // limits apply in passes().
    double count = 3;

    double countValue() const { return count; }
    void setCount(double value);
    // How many times the clip plays: the whole part of `count`, at least 2.
    qint64 passes() const;

Q_SIGNALS:
    void changed();
};

class VideoLoopOperation final : public ConfigurablePerFileOperationOf<VideoLoopConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoLoopConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
