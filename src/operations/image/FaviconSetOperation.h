#pragma once

#include "framework/Operation.h"

namespace zintu {

// For each image, a folder of square PNGs for web sites, an Apple touch icon and a favicon.ico.
class FaviconSetOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
