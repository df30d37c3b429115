#pragma once

#include "framework/Operation.h"

namespace zintu {

// All the movies, in list order, one after another in one movie named after the first.
class VideoConcatOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

}  // namespace zintu
