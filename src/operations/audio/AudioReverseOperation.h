#pragma once

#include "framework/Operation.h"

namespace zintu {

// Plays each file backwards.
class AudioReverseOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
