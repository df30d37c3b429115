#pragma once

#include "framework/Operation.h"

namespace zintu {

// Writes "<name> (summary).txt" for each document: the language model's summary when one is set
// up (section by section, then combined), else the document's five most telling sentences.
class AISummarizeOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
