#include "operations/pdf/PdfHelpers.h"

#include <QPainter>

#include <poppler-qt6.h>

#include <algorithm>
#include <cmath>

namespace zintu {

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

namespace {

// Halves away from zero, at least one pixel. Sizes beyond any sensible raster come back as -1.
qint64 pixelSide(double points, double scale) {
    const double value = std::round(points * scale);
    if (!std::isfinite(value) || value > 1e9) return -1;
    return std::max<qint64>(1, static_cast<qint64>(value));
}

}  // namespace

QImage rasterizePDFPage(const Poppler::Page& page, const QColorSpace& colorSpace, double dpi) {
    if (!colorSpace.isValid()) return {};
    double scale = dpi / 72.0;
    if (std::isnan(scale) || scale < 0.1) scale = 0.1;

    // Poppler reports the crop box with the page's rotation already applied.
    const QSizeF box = page.pageSizeF();
    if (!(box.width() > 0) || !(box.height() > 0)) return {};
    const qint64 width = pixelSide(box.width(), scale);
    const qint64 height = pixelSide(box.height(), scale);
    if (width < 0 || height < 0 || width * height > kMaxRasterPixels) return {};

    QImage canvas(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (canvas.isNull()) return {};
    canvas.fill(Qt::white);
    canvas.setColorSpace(colorSpace);

    // One factor for both directions so the box keeps its shape, centred on the bitmap.
    const double fit = std::min(width / box.width(), height / box.height());
    const QImage rendered = page.renderToImage(72.0 * fit, 72.0 * fit);
    if (rendered.isNull()) return {};
    QPainter painter(&canvas);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPoint origin((canvas.width() - rendered.width()) / 2, (canvas.height() - rendered.height()) / 2);
    painter.drawImage(origin, rendered);
    painter.end();
    return canvas;
}

QImage rotatedCGImage(const QImage& image, int degrees) {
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
    painter.setRenderHint(QPainter::SmoothPixmapTransform, !quarter && angle != 180);
    painter.translate(size.width() / 2.0, size.height() / 2.0);
    // The canvas's y axis points down, so a positive angle already turns clockwise.
    painter.rotate(angle);
    painter.translate(-image.width() / 2.0, -image.height() / 2.0);
    painter.drawImage(QPointF(0, 0), image);
    painter.end();
    return canvas;
}

bool containsOnlyPDFs(const InputList& inputs) {
    return std::all_of(inputs.begin(), inputs.end(),
                       [](const InputFile& input) { return input.contentType.conformsTo(UniformType::PDF); });
}

}  // namespace zintu
