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

// A caption as movies have it burned in, for a frame of frameWidth × frameHeight pixels: white
// letters of the same typeface at s = max(0.045 × frameHeight, 14) pixels on a black box at alpha
// 0.55 with corners of a quarter of one line's box height, inset 0.6 s across and 0.35 s up and
// down. The text is wrapped at word gaps so that no line is wider than 0.9 × frameWidth (a word
// wider than that alone is broken between letters); the lines are centred, and each one more
// makes the box taller. None for a text without letters or a box too large for a bitmap.
std::optional<QImage> captionImage(const QString& text, double frameWidth, double frameHeight);

}  // namespace zintu
