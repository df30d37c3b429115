#pragma once

#include "framework/Operation.h"

#include <vips/vips8>

#include <QList>

namespace zintu {

// Each image improved by a chain of adjustments its own statistics call for.
class AutoEnhanceOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;

    // One adjustment of the chain, already configured for one picture.
    struct Step {
        enum class Kind { levels, toneCurve, vibrance } kind;
        double a = 0, b = 0;  // levels: black and white points (0...1); tone curve: gamma; vibrance: amount
    };
    // What the picture's statistics ask for, in order; empty for a well-exposed, lively photo.
    static QList<Step> analyse(const vips::VImage& image);
    static vips::VImage apply(const vips::VImage& image, const QList<Step>& chain);
};

}  // namespace zintu
