#pragma once

#include "framework/Operation.h"

#include <vips/vips8>

namespace zintu {

// Each picture's subject kept, everything else made transparent, as a PNG without metadata.
class BackgroundRemovalOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    // The upright 8-bit sRGB picture with alpha: the subject as it is, the rest fully transparent.
    // Throws engineFailed "background removal" "No subject detected in <name>" when there is none.
    static vips::VImage cutOut(const vips::VImage& upright, const QString& fileName);
};

}  // namespace zintu
