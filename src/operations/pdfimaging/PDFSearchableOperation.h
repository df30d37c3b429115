#pragma once

#include "framework/Operation.h"

#include <QList>

namespace zintu {

// Each page read by text recognition and written again as it was, vector content, text and fonts
// kept, as shown upright, with the recognised lines laid over it as invisible text. A page that
// cannot be read is copied without the text layer and named in the result, never left out.
// Each file on its own, a batch at a time; the summary adds which pages got no text layer.
class PDFSearchableOperation final : public PerFileOperation {
public:
    static const OperationDescriptor descriptor;

    // One file; a note names its pages (from 1) that could not be recognised and were copied
    // without a text layer.
    FileResult process(const InputFile& input, OperationContext& context) override;
};

}  // namespace zintu
