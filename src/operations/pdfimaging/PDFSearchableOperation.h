#pragma once

#include "framework/Operation.h"

#include <QList>

namespace zintu {

// Each page read by text recognition and written again as it was, vector content, text and fonts
// kept, as shown upright, with the recognised lines laid over it as invisible text. A page that
// cannot be read is copied without the text layer and named in the result, never left out.
// The files of a batch are done one by one as per-file operations are; the result's summary adds
// which pages got no text layer.
class PDFSearchableOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;

    OperationResult run(const InputList& inputs, OperationContext& context) override;

    // One file; the numbers (from 1) of its pages that could not be recognised and were copied
    // without a text layer go to `withoutText`.
    FileResult process(const InputFile& input, OperationContext& context, QList<int>* withoutText = nullptr);
};

}  // namespace zintu
