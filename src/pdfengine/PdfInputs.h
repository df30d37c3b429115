#pragma once

// Which inputs are PDFs, for operations that check more than their descriptors say.

#include "framework/InputFile.h"

namespace zintu {

// Only the recorded content type counts, never the name or the bytes. Empty lists: true.
bool containsOnlyPDFs(const InputList& inputs);

}  // namespace zintu
