#pragma once

#include "framework/Operation.h"

namespace zintu {

// Rewrites a caption file in a legacy encoding as UTF-8, text unchanged.
class SubtitleEncodingFixOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
