#pragma once

#include "framework/Operation.h"

namespace zintu {

// Joins two or more PDFs into one, every page of every input in the order handed in.
class PDFMergeOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, OperationContext& context) override;
};

}  // namespace zintu
