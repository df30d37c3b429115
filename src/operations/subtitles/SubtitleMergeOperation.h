#pragma once

#include "operations/subtitles/SubtitleFormatConfig.h"

namespace zintu {

class SubtitleMergeConfig : public SubtitleFormatConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
public:
    explicit SubtitleMergeConfig(QObject* parent = nullptr)
        : SubtitleFormatConfig(SubtitleFormat::srt, parent) {}
};

// The cues of every input in time order, in one file named after the first input.
class SubtitleMergeOperation final : public ConfigurableOperationOf<SubtitleMergeConfig> {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, SubtitleMergeConfig& config,
                        OperationContext& context) override;
};

}  // namespace zintu
