#include "pdfengine/PdfInputs.h"

#include <algorithm>

namespace zintu {

bool containsOnlyPDFs(const InputList& inputs) {
    return std::all_of(inputs.begin(), inputs.end(),
                       [](const InputFile& input) { return input.contentType.conformsTo(UniformType::PDF); });
}

bool acceptsPDFs(const InputList& inputs) { return !inputs.isEmpty() && containsOnlyPDFs(inputs); }

bool acceptsSinglePDF(const InputList& inputs) {
    return inputs.size() == 1 && inputs.first().contentType.conformsTo(UniformType::PDF);
}

}  // namespace zintu
