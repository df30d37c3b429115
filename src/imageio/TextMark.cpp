#include "imageio/TextMark.h"

#include "imageio/ImageIO.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zintu {

std::optional<QImage> textMarkImage(const QString& text, const QColor& colour, double referenceHeight) {
    if (text.isEmpty()) return std::nullopt;
    const double f = std::max(0.12 * referenceHeight, 8.0);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(std::max(1, int(std::lround(f))));
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text), ascent = metrics.ascent(),
                 descent = metrics.descent();
    const double p = 0.3 * f;
    const double bw = std::max(1.0, std::round(2 * p + width)),
                 bh = std::max(1.0, std::round(2 * p + ascent + descent));
    if (!std::isfinite(bw) || !std::isfinite(bh) || bw * bh > double(kMaxImagePixels) || bw > 1e6 || bh > 1e6)
        return std::nullopt;
    QImage bitmap(int(bw), int(bh), QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return std::nullopt;
    bitmap.fill(Qt::transparent);
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    const QColor rgb = colour.isValid() ? colour.toRgb() : QColor(Qt::white);
    painter.setPen(rgb);
    // The baseline p + descent above the bottom edge, the text p from the left.
    painter.drawText(QPointF(p, bh - (p + descent)), text);
    painter.end();
    return bitmap;
}

}  // namespace zintu
