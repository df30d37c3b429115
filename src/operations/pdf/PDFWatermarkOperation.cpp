/*
 * Stamps a text over each page of a PDF and writes the result as a new file. The config turns its
 * fields into display text, a refusal message and the stamp's box; the operation calls the same
 * helpers, so the problem the view shows and the refusal of a run rest on one trimmed text. A run
 * flattens annotations, adds one stamp per page, applies them together and only then writes the
 * document.
 */
#include "operations/pdf/PDFWatermarkOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfFlatten.h"
#include "pdfengine/PdfStamp.h"
#include "pdfengine/PdfWrite.h"

namespace zintu {

// The order must follow the Position enumerators, since positionFromRawValue casts an index in
// this list straight to a Position: "Top" is at 1, which is Position::top.
QStringList PDFWatermarkConfig::positionLabels() {
    return {QStringLiteral("Center"), QStringLiteral("Top"), QStringLiteral("Bottom")};
}

// The match is exact and case-sensitive, so "top" gives nullopt.
std::optional<PDFWatermarkConfig::Position> PDFWatermarkConfig::positionFromRawValue(const QString& raw) {
    const qsizetype index = positionLabels().indexOf(raw);
    if (index < 0) return std::nullopt;
    return Position(index);
}

QString PDFWatermarkConfig::stampText() const { return text.trimmed(); }

QString PDFWatermarkConfig::problem() const {
    return stampText().isEmpty() ? QStringLiteral("Enter watermark text.") : QString();
}

// The cast cuts off the fraction: 48.7 shows as "48".
QString PDFWatermarkConfig::sizeText() const { return QString::number(static_cast<long long>(fontSize)); }

QString PDFWatermarkConfig::opacityText() const {
    return QString::number(static_cast<long long>(opacity * 100)) + u'%';
}

// With y pointing up, `bottom` is the box's lower edge. For size 48 on a page from 0 to 792 the
// height is 76.8, so the box starts at 357.6 in the center, 687.2 at the top and 28 at the bottom.
QRectF PDFWatermarkConfig::boxFor(const QRectF& mediaBox, double fontSize, Position position) {
    const double height = fontSize * 1.6;
    const double x = mediaBox.x(), y = mediaBox.y(), h = mediaBox.height();
    double bottom = y + h / 2 - height / 2;
    if (position == Position::top) bottom = y + h - height - 28;
    if (position == Position::bottom) bottom = y + 28;
    return {x, bottom, mediaBox.width(), height};
}

ZINTU_OPERATION(PDFWatermarkOperation){
    .id = QStringLiteral("pdf.watermark"),
    .title = QStringLiteral("Watermark PDF"),
    .icon = QStringLiteral("seal"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("watermark"), QStringLiteral("stamp pdf"), QStringLiteral("draft"),
                 QStringLiteral("confidential")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFWatermarkConfigView"),
};

FileResult PDFWatermarkOperation::process(const InputFile& input, const PDFWatermarkConfig& config,
                                          OperationContext& context) {
    const QString text = config.stampText();
    if (text.isEmpty()) throw OperationError::unsupportedInput(config.problem());
    // Sizes no view offers (a configuration set up by code) stay within what can be drawn.
    const double fontSize = std::isfinite(config.fontSize) ? std::clamp(config.fontSize, 1.0, 1000.0) : 48.0;
    const double opacity = config.opacity;
    const PDFWatermarkConfig::Position position = config.position;
    context.throwIfCancelled();

    // `document` refers into `opened`, which must therefore outlive both the stamping and the
    // write.
    pdf::OpenedPdf opened = pdf::openStampablePdfOrThrow(input);
    QPDF& document = *opened.pdf;
    pdf::PageStamper stamper(document);
    pdf::readingPdf(input, [&] {
        pdf::flattenAnnotations(document, stamper, input.fileName());
        // A medium grey, drawn at the chosen opacity.
        QColor grey(0x8e, 0x8e, 0x93);
        grey.setAlphaF(float(std::clamp(opacity, 0.0, 1.0)));
        const QFont font = pdf::stampFont(fontSize, true);
        for (QPDFObjectHandle page : pdf::pagesOf(document)) {
            context.throwIfCancelled();
            const QPDFObjectHandle::Rectangle media = pdf::mediaBoxOf(page);
            const QRectF mediaBox(media.llx, media.lly, media.urx - media.llx, media.ury - media.lly);
            pdf::StampText stamp;
            stamp.text = text;
            // boxFor answers in media box coordinates; the shift makes the box relative to the
            // page's lower left corner. With that corner at (10, 20), a bottom box at (10, 48)
            // moves to (0, 28).
            stamp.box =
                PDFWatermarkConfig::boxFor(mediaBox, fontSize, position).translated(-media.llx, -media.lly);
            stamp.font = font;
            stamp.color = grey;
            stamp.alignment = Qt::AlignCenter;
            stamp.wrap = true;
            stamper.add(page, stamp);
        }
        stamper.apply(context, input.fileName());
    });

    const QString path =
        pdf::writePdf(document, context.outputFolderFor(input), OutputNaming::stem(input.path()),
                      QStringLiteral("watermarked"), context, QStringLiteral("PDF write failed"),
                      {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Watermarked ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
