/*
 * Declares the per-file conversion of captions to another format. Its config reuses the shared
 * format choice and starts it at WebVTT; process gets that config as const, so it reads the choice
 * without changing it.
 */
#pragma once

#include "operations/subtitles/SubtitleFormatConfig.h"

namespace zintu {

class SubtitleConvertConfig : public SubtitleFormatConfig {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its operation")
public:
    explicit SubtitleConvertConfig(QObject* parent = nullptr)
        : SubtitleFormatConfig(SubtitleFormat::vtt, parent) {}
};

class SubtitleConvertOperation final : public ConfigurablePerFileOperationOf<SubtitleConvertConfig> {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, const SubtitleConvertConfig& config,
                       OperationContext& context) override;
};

}  // namespace zintu
