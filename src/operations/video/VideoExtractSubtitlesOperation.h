#pragma once

#include "framework/Operation.h"

namespace zintu {

// The text subtitles stored in a movie, as an SRT file beside it.
class VideoExtractSubtitlesOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
