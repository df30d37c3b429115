#pragma once

#include <QColorSpace>
#include <QImage>
#include <QList>
#include <QSizeF>
#include <QString>

#include <optional>

namespace zintu {

// Paper sizes in points, portrait, to a tenth of a point (595.2 × 841.8 for A4), so that a page
// this program sized compares equal to its paper size when read back.
enum class PaperSize { a4, letter, legal, a3, a5 };

QList<PaperSize> allPaperSizes();
QString rawValue(PaperSize size);
// Exact, case-sensitive match of the raw value.
std::optional<PaperSize> paperSizeFromRawValue(const QString& raw);
QSizeF portraitSize(PaperSize size);

// The image turned clockwise by `degrees`; 0 (or a multiple of 360) gives the very same image.
// Quarter turns swap the sides; other angles keep the canvas and cut the corners off, and what
// the image does not cover stays transparent. Null when the canvas cannot be made.
QImage rotatedCGImage(const QImage& image, int degrees);

}  // namespace zintu
