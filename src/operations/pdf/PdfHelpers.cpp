/*
 * Converts paper sizes to and from their names, gives their dimensions in points, and turns images
 * about their center. The lookup by name compares against the names rawValue gives, so both
 * directions agree.
 */
#include "operations/pdf/PdfHelpers.h"

#include <QPainter>

namespace zintu {

// A size left out here can't be found by paperSizeFromRawValue, which searches this list.
QList<PaperSize> allPaperSizes() {
    return {PaperSize::a4, PaperSize::letter, PaperSize::legal, PaperSize::a3, PaperSize::a5};
}

QString rawValue(PaperSize size) {
    switch (size) {
        case PaperSize::a4:
            return QStringLiteral("A4");
        case PaperSize::letter:
            return QStringLiteral("Letter");
        case PaperSize::legal:
            return QStringLiteral("Legal");
        case PaperSize::a3:
            return QStringLiteral("A3");
        case PaperSize::a5:
            return QStringLiteral("A5");
    }
    return {};
}

std::optional<PaperSize> paperSizeFromRawValue(const QString& raw) {
    for (PaperSize size : allPaperSizes()) {
        if (rawValue(size) == raw) return size;
    }
    return std::nullopt;
}

QSizeF portraitSize(PaperSize size) {
    switch (size) {
        case PaperSize::a4:
            return {595.2, 841.8};
        case PaperSize::letter:
            return {612, 792};
        case PaperSize::legal:
            return {612, 1008};
        case PaperSize::a3:
            return {841.8, 1190.5};
        case PaperSize::a5:
            return {419.5, 595.2};
    }
    return {};
}

QImage rotatedCGImage(const QImage& image, int degrees) {
    // The remainder keeps its sign, so -90 needs 360 added to become 270; 450 becomes 90.
    int angle = degrees % 360;
    if (angle < 0) angle += 360;
    if (angle == 0) return image;
    if (image.isNull()) return {};

    const bool quarter = angle == 90 || angle == 270;
    const QSize size = quarter ? image.size().transposed() : image.size();
    QImage canvas(size, QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) return {};
    canvas.fill(Qt::transparent);
    canvas.setColorSpace(image.colorSpace().isValid() ? image.colorSpace() : QColorSpace(QColorSpace::SRgb));

    QPainter painter(&canvas);
    // Quarter and half turns put pixels exactly on pixels, so only other angles need smoothing.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !quarter && angle != 180);
    // The transforms reach the image in reverse order: centered on the origin, turned, then moved
    // to the canvas center. A 100 x 50 image turned by 90 gets a 50 x 100 canvas, and its top left
    // corner lands at (50, 0).
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    // The canvas's y axis points down, so a positive angle already turns clockwise.
    painter.rotate(angle);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return canvas;
}

}  // namespace zintu
