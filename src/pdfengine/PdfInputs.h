#pragma once

// Which inputs the PDF operations take: the predicates both PDF families' descriptors share.

#include "framework/InputFile.h"

namespace zintu {

// Only the recorded content type counts, never the name or the bytes. Empty lists: true.
bool containsOnlyPDFs(const InputList& inputs);
// One or more PDFs.
bool acceptsPDFs(const InputList& inputs);
// Exactly one PDF.
bool acceptsSinglePDF(const InputList& inputs);

}  // namespace zintu
