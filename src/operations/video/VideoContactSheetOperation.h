#pragma once

#include "framework/Operation.h"

#include <QtQml/qqmlregistration.h>

namespace zintu {

class VideoContactSheetConfig : public OperationConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
    Q_PROPERTY(double count READ countValue WRITE setCount NOTIFY changed)
    Q_PROPERTY(double columns READ columnsValue WRITE setColumns NOTIFY changed)

public:
    using OperationConfig::OperationConfig;

    double count = 12;
    double columns = 4;

    double countValue() const { return count; }
    void setCount(double value);
    double columnsValue() const { return columns; }
    void setColumns(double value);

Q_SIGNALS:
    void changed();
};

// A grid of frames at even steps through each movie, as one PNG.
class VideoContactSheetOperation final : public ConfigurablePerFileOperationOf<VideoContactSheetConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const VideoContactSheetConfig& config,
                       OperationContext& context) override;

    // Each frame fits inside this box, never enlarged; cells are the first frame's size.
    static constexpr int kCellLimit = 480;
    static constexpr int kGap = 8;
};

}  // namespace zintu
