#pragma once

#include "imageio/ImageIO.h"

#include <QList>
#include <QRectF>
#include <QStringList>

#include <optional>

namespace zintu {

// Blurs or pixelates chosen regions of an image through a mask and leaves the rest untouched.
// Masks are one-band 8-bit images of the image's size: 255 where the effect applies, 0 elsewhere.
// Nothing here throws: an unusable mask is an empty one.
namespace RegionEffect {

enum class Mode { blur, pixelate };
QList<Mode> allModes();
QString rawValue(Mode mode);  // "Blur", "Pixelate"
std::optional<Mode> modeFromRawValue(const QString& raw);

// Regions in unit coordinates with the origin at the top left, as drawn on screen.
// `width` and `height` are the image's; feather (pixels) above 0.5 softens the edges.
vips::VImage rectangleMask(const QList<QRectF>& regions, double width, double height, double feather);
// Regions in unit coordinates with the origin at the bottom left, as face detection reports them;
// each becomes the ellipse inscribed in it, scaled by `expand` around its centre.
vips::VImage ellipseMask(const QList<QRectF>& regions, double width, double height, double feather,
                         double expand);
// The effect through the mask; the result has the image's size, format and bands.
vips::VImage apply(const vips::VImage& image, Mode mode, const vips::VImage& mask, double intensity);

}  // namespace RegionEffect

}  // namespace zintu
