/*
 * Turns text into premultiplied bitmaps, either one stamped line or a wrapped caption on a dark
 * box. Both follow the same path: a size in pixels derived from the picture's height gives the
 * font, the font's metrics give the bitmap's size, and only then is the bitmap made and painted.
 * Layout is done in doubles and becomes whole pixels when the bitmap's size is fixed. A size that
 * no bitmap may have ends in an empty optional, not in an exception.
 */
#include "imageio/TextMark.h"

#include "imageio/ImageIO.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <cmath>

namespace zintu {

namespace {

// The stamps' typeface at `pixels`.
QFont markFont(double pixels) {
    QFont font(QStringLiteral("DejaVu Sans"));
    // The letters get a whole pixel size while callers keep the fraction for their insets: a
    // reference height of 720 asks for 86.4, so the font is 86 and the inset 25.92.
    font.setPixelSize(std::max(1, int(std::lround(pixels))));
    font.setBold(true);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// A transparent bitmap of bw × bh, none when that is no size a bitmap may have.
std::optional<QImage> blankBitmap(double bw, double bh) {
    // Checked while still in doubles: the product cannot overflow there, and converting a
    // non-finite or out-of-range double to int is undefined.
    if (!std::isfinite(bw) || !std::isfinite(bh) || bw * bh > double(kMaxImagePixels) || bw > 1e6 || bh > 1e6)
        return std::nullopt;
    QImage bitmap(int(bw), int(bh), QImage::Format_ARGB32_Premultiplied);
    if (bitmap.isNull()) return std::nullopt;
    // A new QImage's pixels are uninitialised, so they must be cleared before anything is blended
    // onto them.
    bitmap.fill(Qt::transparent);
    return bitmap;
}

// `text` in lines no wider than `limit`, broken at word gaps, and between letters inside a word
// that alone is wider.
QStringList wrapped(const QString& text, const QFontMetricsF& metrics, double limit) {
    QStringList lines;
    QString line;
    const auto fits = [&](const QString& s) { return metrics.horizontalAdvance(s) <= limit; };
    // Line breaks in the text count as gaps like any other white space, and runs of it collapse to
    // one space. Text of white space alone gives no lines.
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        const QString joined = line.isEmpty() ? word : line + u' ' + word;
        if (fits(joined)) {
            line = joined;
            continue;
        }
        if (!line.isEmpty()) lines << line;
        line.clear();
        if (fits(word)) {
            line = word;
            continue;
        }
        // Here `line` is empty and the word alone is too wide. With room for five equal letters,
        // "ab abcdefgh" becomes "ab", "abcde" and "fgh". Grapheme boundaries keep a letter and its
        // combining marks together.
        QTextBoundaryFinder letters(QTextBoundaryFinder::Grapheme, word);
        qsizetype from = 0;
        for (qsizetype at = letters.toNextBoundary(); at > 0; at = letters.toNextBoundary()) {
            const QString piece = word.mid(from, at - from);
            // An empty line takes its piece whatever the width, so no empty lines arise. What is
            // left in `line` after the loop is the word's tail, which the next word may join.
            if (!line.isEmpty() && !fits(line + piece)) {
                lines << line;
                line.clear();
            }
            line += piece;
            from = at;
        }
    }
    if (!line.isEmpty()) lines << line;
    return lines;
}

}  // namespace

std::optional<QImage> textMarkImage(const QString& text, const QColor& colour, double referenceHeight) {
    if (text.isEmpty()) return std::nullopt;
    const double f = std::max(0.12 * referenceHeight, 8.0);
    const QFont font = markFont(f);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(text), ascent = metrics.ascent(),
                 descent = metrics.descent();
    const double p = 0.3 * f;
    const double bw = std::max(1.0, std::round(2 * p + width)),
                 bh = std::max(1.0, std::round(2 * p + ascent + descent));
    std::optional<QImage> made = blankBitmap(bw, bh);
    if (!made) return std::nullopt;
    QImage& bitmap = *made;
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font);
    // An invalid colour falls back to white; a valid one keeps its alpha.
    const QColor rgb = colour.isValid() ? colour.toRgb() : QColor(Qt::white);
    painter.setPen(rgb);
    // The baseline p + descent above the bottom edge, the text p from the left.
    painter.drawText(QPointF(p, bh - (p + descent)), text);
    // Ended first, so that no painter is active on the bitmap while it is copied into the result.
    painter.end();
    return bitmap;
}

std::optional<QImage> captionImage(const QString& text, double frameWidth, double frameHeight) {
    // A width of zero or less would leave no room for any letter. The height needs no such test,
    // as the size below has a floor of 14.
    if (!std::isfinite(frameWidth) || !std::isfinite(frameHeight) || frameWidth <= 0) return std::nullopt;
    const double s = std::max(frameHeight * 0.045, 14.0);
    const QFont font = markFont(s);
    const QFontMetricsF metrics(font);
    const double limit = frameWidth * 0.9;
    const QStringList lines = wrapped(text, metrics, limit);
    if (lines.isEmpty()) return std::nullopt;
    double widest = 0;
    for (const QString& line : lines) widest = std::max(widest, metrics.horizontalAdvance(line));
    const double px = s * 0.6, py = s * 0.35;
    const double ascent = metrics.ascent(), descent = metrics.descent(), step = metrics.lineSpacing();
    const double oneLine = 2 * py + ascent + descent;
    // For a 1000 × 400 frame s is 18, the limit 900 and px 10.8; a widest line of 500 gives
    // trunc(521.6) = 521. The insets come on top of the limit, so the box can be wider than 0.9 of
    // the frame.
    const double bw = std::max(1.0, std::trunc(2 * px + std::min(limit, widest)));
    const double bh = std::max(1.0, std::trunc(oneLine + double(lines.size() - 1) * step));
    std::optional<QImage> made = blankBitmap(bw, bh);
    if (!made) return std::nullopt;
    QImage& bitmap = *made;
    QPainter painter(&bitmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QPainterPath box;
    // Based on one line's height, so the corners stay the same however many lines there are.
    const double radius = std::min(oneLine, bh) * 0.25;
    box.addRoundedRect(QRectF(0, 0, bw, bh), radius, radius);
    painter.fillPath(box, QColor(0, 0, 0, int(std::lround(0.55 * 255))));
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Each line is centred by its own advance; baselines start at py + ascent and go down by
        // one step a line.
        const double x = (bw - metrics.horizontalAdvance(lines[i])) / 2;
        painter.drawText(QPointF(x, py + ascent + double(i) * step), lines[i]);
    }
    painter.end();
    return bitmap;
}

}  // namespace zintu
