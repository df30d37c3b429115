#pragma once

#include "media/VideoFrames.h"

#include <QString>

namespace zintu {

class OutputWriter;

// Writes an 8-bit RGB picture as `mimeType` (image/png, image/jpeg at `quality`) into the
// writer's temporary; the caller commits. Throws what writeImageFile throws.
void writeRgbImage(const RgbFrame& frame, OutputWriter& writer, const QString& mimeType,
                   double quality = 1.0);

}  // namespace zintu
