#pragma once

#include "framework/Operation.h"

namespace zintu {

// A local web page printed as it shows, with its scripts, pictures and style sheets from its own
// folder and below; nothing from the network.
class HTMLToPDFOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
