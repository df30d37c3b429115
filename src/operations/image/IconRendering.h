#pragma once

#include "framework/Operation.h"

#include <vips/vips8>

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

namespace zintu {

// The icon machinery of the favicon and app-icon sets: an image's upright centred square, its
// renderings at exact pixel sizes, and the ICO container.

// Frame 0 of the file, turned upright, cropped to the square of its shorter side centred on the
// image (rounded outwards to whole pixels, so an odd difference leaves one pixel more), as 8-bit
// sRGB with alpha. A square with a side longer than `largestIcon` (when positive) is scaled down to
// that side as it is decoded: a picture far larger than any icon is then never held whole.
// Throws the read errors of loadImageFrame, and engineFailed "icon" "Image too small" when the
// upright image is 1 pixel wide or high.
vips::VImage loadSquareIconImage(const QString& path, const OperationContext* context = nullptr,
                                 int largestIcon = 0);

// The square scaled with a Lanczos filter by N ÷ its height and cut to exactly N × N, as an RGBA
// PNG. Throws engineFailed "icon" "Couldn't render <N>px icon".
QByteArray renderIconPNG(const vips::VImage& square, int side);

// An ICO file holding the PNGs as they are, in list order. Throws unsupportedInput when the list
// or an entry cannot be stored in the format (more than 65535 entries, 4 GiB or a negative size).
using IcoEntry = std::pair<int, QByteArray>;
QByteArray encodeICO(const QList<IcoEntry>& entries);

}  // namespace zintu
