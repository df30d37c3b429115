#pragma once

#include "framework/Operation.h"

namespace zintu {

// Shows that the program may start other processes: runs /bin/echo and reports what it printed.
class DMGProbeOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

}  // namespace zintu
