#pragma once

#include "framework/Operation.h"

namespace zintu {

// Every annotation and form field burned into the page content: it still shows, but can no
// longer be edited.
class PDFFlattenOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, OperationContext& context) override;
};

// Every annotation deleted: comments, drawings, links and form fields alike.
class PDFDeleteAnnotationsOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;

    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
