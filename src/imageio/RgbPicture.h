#pragma once

#include <QImage>
#include <vips/vips8>

namespace zintu {

// Every picture is read the way it is stored: 8-bit sRGB, any alpha laid on white so that a
// transparent background does not read as black.
vips::VImage flattenedSrgb(const vips::VImage& image);

// 8-bit sRGB with any transparency laid on white, as QImage RGB888: how a picture is handed to
// the text recogniser. Throws vips::VError when the picture cannot be converted or held.
QImage flattenedRgbImage(const vips::VImage& image);

// The pixels of `image` as a new 8-bit sRGB image of three bands that carries nothing else of
// where they came from (no profile, no metadata). Throws vips::VError when it cannot be held.
vips::VImage srgbImageFromPixels(const QImage& image);

}  // namespace zintu
