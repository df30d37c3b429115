#pragma once

#include "framework/Operation.h"

namespace zintu {

// Joins two or more PDFs into one, every page of every input in the order handed in.
class PDFMergeOperation final : public Operation {
public:
    static OperationMetadata metadata();
    static bool canRun(const InputList& inputs);

    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

}  // namespace zintu
