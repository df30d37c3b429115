#pragma once

#include "framework/Operation.h"

namespace zintu {

// A copy of each image without its camera, location, IPTC and XMP metadata, in its own type.
class StripMetadataOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
