#pragma once

#include "framework/Operation.h"

#include <QString>

namespace zintu {

// All dropped images, in their order, as the pages of one PDF.
class ImagesToPDFOperation final : public Operation {
public:
    static const OperationDescriptor descriptor;
    OperationResult run(const InputList& inputs, OperationContext& context) override;

    // A page's side in points for a side of `pixels` at `dpi` (72 when the file gives none).
    static double pageSide(qint64 pixels, double dpi);
    // "Combined 3 images into scan (pdf).pdf."
    static QString summary(qsizetype pages, const QString& outputName);
};

}  // namespace zintu
