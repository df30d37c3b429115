#pragma once

#include "framework/Operation.h"

namespace zintu {

// Blacks out the personal information of each document in a copy: the strings the detectors find
// (and the language model, when one is set up and answers) become runs of full blocks in a text
// file, and black boxes, with every face, on the pictures of a PDF's pages or of an image, which
// keep nothing else of their input.
class AISmartRedactOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
