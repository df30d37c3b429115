#pragma once

#include "framework/Operation.h"

#include <string>

namespace zintu {

// Rebuilds a damaged PDF: reads it leniently and writes every page that can still be read, with
// its boxes, rotation and annotations, into a clean new file.
class PDFRepairOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;

    OutputFile process(const InputFile& input, OperationContext& context) override;
};

// The longest prefix of a page's content that ends after a whole operator, with the text object
// and graphics states it leaves open closed again. Returns false when `content` needed no change.
bool salvageContent(const std::string& content, std::string& salvaged);

}  // namespace zintu
