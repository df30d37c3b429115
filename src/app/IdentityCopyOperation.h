#pragma once

#include "framework/Operation.h"

namespace zintu {

// Copies each input, byte for byte (a folder with everything in it), to "<name> (copy).<ext>".
class IdentityCopyOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
