#pragma once

#include <QColor>
#include <QImage>
#include <QString>

#include <optional>

namespace zintu {

// A line of text as a watermark stamps it: typeset in DejaVu Sans Bold at
// max(0.12 × referenceHeight, 8) pixels on a transparent premultiplied ARGB32 bitmap with an
// inset of 0.3 × that size on every side; none for an empty text or one too large for a bitmap.
// Pictures and movies stamp the same letters.
std::optional<QImage> textMarkImage(const QString& text, const QColor& colour, double referenceHeight);

}  // namespace zintu
