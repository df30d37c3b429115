#pragma once

#include "framework/Operation.h"

namespace zintu {

// Saves the raster images each page lists among its resources as files of their own: JPEG and
// JPEG 2000 images as they are stored, every other image decoded and written as PNG.
class ExtractImagesOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

}  // namespace zintu
