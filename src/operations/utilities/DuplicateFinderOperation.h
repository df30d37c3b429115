#pragma once

#include "framework/Operation.h"

namespace zintu {

// Finds inputs with identical content and writes "Duplicates (report).txt" listing them, and the
// names that stand for different contents. Never deletes, moves or changes a file.
class DuplicateFinderOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

}  // namespace zintu
