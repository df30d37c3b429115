#include "pdfengine/PdfInputs.h"

#include <algorithm>

namespace zintu {

bool containsOnlyPDFs(const InputList& inputs) {
    return std::all_of(inputs.begin(), inputs.end(), [](const InputFile& input) {
        return input.contentType().conformsTo(UniformType::PDF);
    });
}

}  // namespace zintu
