#pragma once

#include "framework/Operation.h"

namespace zintu {

// Keeps half the difference of left and right, taking out what sits in the centre.
class AudioKaraokeOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
