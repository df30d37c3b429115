/*
 * Takes a signature drawn on a pad, renders it as a transparent picture and places it in a corner
 * of one page. Strokes are kept in unit coordinates of the pad, and the setters hold page, corner
 * and width within their ranges. On saving, renderSignature() makes the picture, placeSignature()
 * computes the matrix that carries it to the page, and imageObject() turns it into a PDF image.
 * The work then adds that image to the page's resources and draws it over the content.
 */
#include "operations/pdfeditors/PDFSignOperation.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfDocument.h"

#include <QPainter>
#include <QPainterPath>

namespace zintu {

ZINTU_OPERATION(PDFSignOperation){
    .id = QStringLiteral("pdf.sign"),
    .title = QStringLiteral("Sign PDF"),
    .icon = QStringLiteral("signature"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("sign pdf"), QStringLiteral("signature"), QStringLiteral("add signature")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .maximum = 1, .folders = false},
    .view = ZINTU_VIEW("SignatureEditor"),
};

std::unique_ptr<QObject> PDFSignOperation::makeEditor(const InputList& inputs, const QString& outputFolder) {
    auto editor = std::make_unique<pdfeditors::SignatureEditor>(inputs, outputFolder);
    editor->start();
    return editor;
}

namespace pdfeditors {

// Draws the strokes at `scale` pixels per pad unit. A pad of 400 by 150 at scale 2 gives 800 by
// 300 pixels. Returns a null image when the size is below one pixel, is NaN or exceeds 64 million
// pixels, or when the image cannot be allocated.
QImage renderSignature(const QList<QList<QPointF>>& strokes, QSizeF pad, double scale) {
    const double pixelWidth = std::floor(pad.width() * scale), pixelHeight = std::floor(pad.height() * scale);
    // Checked while still floating point: with both sides at least 1 and the product limited, each
    // side fits an int in the conversion below.
    if (!(pixelWidth >= 1) || !(pixelHeight >= 1) || pixelWidth * pixelHeight > 64e6) return {};
    QImage image(int(pixelWidth), int(pixelHeight), QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // From here on the painter works in pad units, so the pen of 2.5 comes out 5 pixels wide at
    // scale 2 and keeps its proportion to the pad.
    painter.scale(scale, scale);
    painter.setPen(
        QPen(QColor::fromRgbF(0.05f, 0.06f, 0.12f), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    for (const QList<QPointF>& stroke : strokes) {
        if (stroke.size() < 2) continue;
        QPainterPath path(QPointF(stroke.first().x() * pad.width(), stroke.first().y() * pad.height()));
        for (qsizetype i = 1; i < stroke.size(); ++i)
            path.lineTo(stroke[i].x() * pad.width(), stroke[i].y() * pad.height());
        painter.drawPath(path);
    }
    return image;
}

// Works in displayed space, with v measured up from the bottom edge. For a page shown at 600 by
// 800, a picture of 800 by 300 and 30 percent, sw is 180 and sh 67.5; bottom right gives u = 600 -
// 180 - 36 = 384 and v = 36, while a top corner gives v = 800 - 67.5 - 36 = 696.5.
SignaturePlacement placeSignature(const PageGeometry& geometry, QSize image, double widthPercent,
                                  SignCorner corner) {
    const QSizeF shown = geometry.displayedSize();
    const double aspect = double(image.width()) / std::max(image.height(), 1);
    const double sw = shown.width() * widthPercent / 100, sh = sw / aspect;
    constexpr double margin = 36;
    const bool right = corner == SignCorner::bottomRight || corner == SignCorner::topRight;
    const bool top = corner == SignCorner::topLeft || corner == SignCorner::topRight;
    const double u = right ? shown.width() - sw - margin : margin;
    const double v = top ? shown.height() - sh - margin : margin;
    SignaturePlacement placement;
    // The picture stands upright on the displayed page: in the page's own space it is turned back
    // by the page's rotation.
    placement.imageMatrix = QTransform(sw, 0, 0, sh, u, v) * geometry.displayToPage();
    // The upright box around the mapped unit square, in page space; for a page turned by 90
    // degrees its width and height are swapped.
    placement.bounds = placement.imageMatrix.mapRect(QRectF(0, 0, 1, 1));
    return placement;
}

namespace {

// The picture as an image XObject: its colours, straight, with its coverage as the soft mask.
QPDFObjectHandle imageObject(QPDF& document, const QImage& picture) {
    // Colours must not be premultiplied here: the viewer applies the soft mask itself, and colours
    // already scaled by alpha would darken the edges of the strokes.
    const QImage straight = picture.convertToFormat(QImage::Format_RGBA8888);
    std::string rgb, alpha;
    rgb.reserve(size_t(straight.width()) * size_t(straight.height()) * 3);
    alpha.reserve(size_t(straight.width()) * size_t(straight.height()));
    for (int y = 0; y < straight.height(); ++y) {
        const uchar* row = straight.constScanLine(y);
        for (int x = 0; x < straight.width(); ++x) {
            // Each pixel has four bytes, R, G, B and A: the first three go to the colour stream
            // and the fourth to the mask. Rows run from the top down, as PDF images expect, so no
            // flip is needed.
            rgb.append(reinterpret_cast<const char*>(row + 4 * x), 3);
            alpha.push_back(char(row[4 * x + 3]));
        }
    }
    // Both streams hold raw samples of 8 bits, one per pixel for the mask and three for the
    // colours, so the size and colour space given here must match the bytes exactly.
    auto describe = [&](QPDFObjectHandle stream, const char* colorSpace) {
        QPDFObjectHandle d = stream.getDict();
        d.replaceKey("/Type", QPDFObjectHandle::newName("/XObject"));
        d.replaceKey("/Subtype", QPDFObjectHandle::newName("/Image"));
        d.replaceKey("/Width", QPDFObjectHandle::newInteger(straight.width()));
        d.replaceKey("/Height", QPDFObjectHandle::newInteger(straight.height()));
        d.replaceKey("/ColorSpace", QPDFObjectHandle::newName(colorSpace));
        d.replaceKey("/BitsPerComponent", QPDFObjectHandle::newInteger(8));
    };
    QPDFObjectHandle mask = document.newStream(alpha);
    describe(mask, "/DeviceGray");
    QPDFObjectHandle image = document.newStream(rgb);
    describe(image, "/DeviceRGB");
    image.getDict().replaceKey("/SMask", mask);
    return image;
}

// Fixed notation, since PDF content does not allow exponents.
QByteArray number(double value) { return QByteArray::number(value, 'f', 4); }

}  // namespace

SignatureEditor::SignatureEditor(const InputList& inputs, const QString& outputFolder)
    : PdfEditor(PDFSignOperation::descriptor.title, QStringLiteral("signed"),
                QStringLiteral("Couldn't save the signed PDF."), inputs, outputFolder, false) {
    // pageLabel() is built from pageCount(), so it has to be read again when the loaded state
    // changes, even if m_page stays the same.
    connect(this, &PdfEditor::loadedChanged, this, &SignatureEditor::settingsChanged);
}

// Starts on the last page; setPage() turns a count of 0 into page 1.
void SignatureEditor::documentLoaded() { setPage(pageCount()); }

void SignatureEditor::setPage(int page) {
    // Pages count from 1: in a document of 12 pages, 40 becomes 12 and 0 becomes 1. The inner
    // max() keeps the upper bound from falling below the lower one, which std::clamp does not
    // allow.
    page = std::clamp(page, 1, std::max(pageCount(), 1));
    if (page == m_page) return;
    m_page = page;
    Q_EMIT settingsChanged();
}

void SignatureEditor::setCorner(int corner) {
    // The range check comes before the cast, so m_corner only takes values from 0 to 3.
    if (corner < 0 || corner > 3 || corner == int(m_corner)) return;
    m_corner = SignCorner(corner);
    Q_EMIT settingsChanged();
}

void SignatureEditor::setWidthPercent(qreal percent) {
    // Clamped before the comparison, so a slider pushed on from 55 to 60 changes nothing and emits
    // nothing.
    percent = std::clamp(percent, 12.0, 55.0);
    if (percent == m_widthPercent) return;
    m_widthPercent = percent;
    Q_EMIT settingsChanged();
}

QString SignatureEditor::pageLabel() const {
    return QStringLiteral("Page ") + QString::number(m_page) + QStringLiteral(" of ") +
           QString::number(std::max(pageCount(), 1));
}

void SignatureEditor::setPadSize(QSizeF size) {
    if (size == m_padSize) return;
    m_padSize = size;
    Q_EMIT padSizeChanged();
    // The rendered picture's size comes from the pad, so a new pad size matters to the result even
    // when the strokes stay the same.
    marksChanged();
}

QVariantList SignatureEditor::padStrokes() const {
    QVariantList list;
    for (const QList<QPointF>& stroke : m_strokes) {
        QVariantList points;
        for (const QPointF& p : stroke) points.append(p);
        // The same width as the pen in renderSignature(); change both together, or the pad will
        // not match the saved signature.
        list.append(QVariantMap{{QStringLiteral("points"), points}, {QStringLiteral("width"), 2.5}});
    }
    return list;
}

void SignatureEditor::addStroke(const QVariantList& points) {
    QList<QPointF> stroke;
    for (const QVariant& p : points) stroke.append(p.toPointF());
    if (stroke.size() < 2) return;
    m_strokes.append(stroke);
    Q_EMIT strokesChanged();
    marksChanged();
}

void SignatureEditor::undo() {
    if (m_strokes.isEmpty()) return;
    m_strokes.removeLast();
    Q_EMIT strokesChanged();
    marksChanged();
}

void SignatureEditor::clear() {
    if (m_strokes.isEmpty()) return;
    m_strokes.clear();
    Q_EMIT strokesChanged();
    marksChanged();
}

SaveWork SignatureEditor::saveWork() const {
    // Everything the save needs is captured by value, so later changes in the editor do not affect
    // it.
    return [strokes = m_strokes, pad = m_padSize, page = m_page, percent = m_widthPercent,
            corner = m_corner](SaveJob& job) {
        const QImage picture = renderSignature(strokes, pad, 2);
        const std::vector<QPDFObjectHandle> pages = pdf::pagesOf(job.source);
        // Thrown before the document is touched; a pad that has no size yet ends here too, through
        // the null picture.
        if (picture.isNull() || pages.empty())
            throw OperationError::engineFailed(QStringLiteral("signature"),
                                               QStringLiteral("no picture or page"));
        // m_page counts from 1 and the vector from 0. Clamped again because the number was chosen
        // against the editor's page count, while these pages are read from the source being saved.
        const QPDFObjectHandle target = pages[size_t(std::clamp(page - 1, 0, int(pages.size()) - 1))];
        const SignaturePlacement placement =
            placeSignature(pageGeometryOf(target), picture.size(), percent, corner);
        // The name that comes back is the one to draw with, rather than the one passed in.
        const std::string name = addPageResource(job.source, target, "/XObject", "/ZintuSignature",
                                                 imageObject(job.source, picture));
        const QTransform& m = placement.imageMatrix;
        // An image XObject fills the unit square, so "cm" alone gives it its size, place and
        // rotation. Its six numbers are the matrix in PDF order, and q and Q confine it to this
        // picture.
        drawOverPage(job.source, target,
                     "q " + number(m.m11()) + ' ' + number(m.m12()) + ' ' + number(m.m21()) + ' ' +
                         number(m.m22()) + ' ' + number(m.dx()) + ' ' + number(m.dy()) + " cm " +
                         QByteArray::fromStdString(name) + " Do Q\n");
        flattenStep(job);
    };
}

}  // namespace pdfeditors

}  // namespace zintu
