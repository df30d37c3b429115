#pragma once

#include "framework/Operation.h"

namespace zintu {

// Shows that the program may start other processes: runs /bin/echo and reports what it printed.
class DMGProbeOperation final : public Operation {
public:
    static OperationMetadata metadata();
    static bool canRun(const InputList&) { return true; }

    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

}  // namespace zintu
