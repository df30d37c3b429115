/*
 * Stamps a running label, such as "Page 3" or a prefixed number, on each page of a PDF. process
 * copies the settings, flattens annotations, then gives the stamper one label per page, with text,
 * box and alignment from the config's static helpers; a single apply comes before the write. The
 * label lists also serve as the keys from which a format or position is looked up.
 */
#include "operations/pdf/PDFPageNumbersOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfFlatten.h"
#include "pdfengine/PdfStamp.h"
#include "pdfengine/PdfWrite.h"

namespace zintu {

// A label's index is cast straight to Format, so this order has to match the enum's values.
QStringList PDFPageNumbersConfig::formatLabels() {
    return {QStringLiteral("1"), QStringLiteral("Page 1"), QStringLiteral("1 / N"), QStringLiteral("Bates")};
}

// The order has to match Position in the same way: the dot is the centre, the right-pointing
// bracket the right side and the left-pointing one the left.
QStringList PDFPageNumbersConfig::positionLabels() {
    return {QStringLiteral("Bottom \u00b7"), QStringLiteral("Bottom \u27e9"), QStringLiteral("Bottom \u27e8"),
            QStringLiteral("Top \u27e9")};
}

std::optional<PDFPageNumbersConfig::Format> PDFPageNumbersConfig::formatFromRawValue(const QString& raw) {
    const qsizetype index = formatLabels().indexOf(raw);
    // The comparison is exact and case-sensitive; text that is not in the list gives no value
    // instead of a default.
    if (index < 0) return std::nullopt;
    return Format(index);
}

std::optional<PDFPageNumbersConfig::Position> PDFPageNumbersConfig::positionFromRawValue(const QString& raw) {
    const qsizetype index = positionLabels().indexOf(raw);
    if (index < 0) return std::nullopt;
    return Position(index);
}

// Uses the object's current format and prefix. process calls the static overload instead, so that
// it can pass its own copies.
QString PDFPageNumbersConfig::labelText(qint64 number, qint64 total) const {
    return labelText(format, batesPrefix, number, total);
}

QString PDFPageNumbersConfig::labelText(Format format, const QString& batesPrefix, qint64 number,
                                        qint64 total) {
    switch (format) {
        case Format::plain:
            return QString::number(number);
        case Format::page:
            return QStringLiteral("Page ") + QString::number(number);
        case Format::ofTotal:
            return QString::number(number) + QStringLiteral(" / ") + QString::number(total);
        // With the prefix "ABC", 42 gives "ABC000042" and -42 gives "ABC-00042", where the sign
        // takes one of the six places. Longer numbers are not cut: 1234567 keeps its seven digits.
        case Format::bates: {
            // "%06d": six digits at least, the sign before the padding.
            const QString digits =
                QString::number(number < 0 ? -number : number).rightJustified(number < 0 ? 5 : 6, u'0');
            return batesPrefix + (number < 0 ? QStringLiteral("-") : QString()) + digits;
        }
    }
    // Reached only when `format` holds a value outside the enum; the label is then the bare
    // number.
    return QString::number(number);
}

QString PDFPageNumbersConfig::startText() const {
    return QStringLiteral("Start at ") + QString::number(start);
}

QRectF PDFPageNumbersConfig::boxFor(const QRectF& mediaBox, Position position) {
    // All boxes have the same size and sit 28 points from the edges they belong to. On a page of
    // 612 by 792 with its origin at 0, bottom centre starts at x = 306 - 130 = 176, y = 28, and
    // top right at x = 612 - 260 - 28 = 324, y = 792 - 28 - 16 = 748.
    constexpr double width = 260, height = 16, inset = 28;
    const double x = mediaBox.x(), y = mediaBox.y(), w = mediaBox.width(), h = mediaBox.height();
    switch (position) {
        case Position::bottomCenter:
            return {x + w / 2 - width / 2, y + inset, width, height};
        case Position::bottomRight:
            return {x + w - width - inset, y + inset, width, height};
        case Position::bottomLeft:
            return {x + inset, y + inset, width, height};
        case Position::topRight:
            return {x + w - width - inset, y + h - inset - height, width, height};
    }
    return {};
}

// The text is aligned to the same side as its box, so labels of different lengths keep the same
// distance from the page edge. Only the horizontal part is given here; process adds the vertical
// centring.
Qt::Alignment PDFPageNumbersConfig::alignmentFor(Position position) {
    switch (position) {
        case Position::bottomCenter:
            return Qt::AlignHCenter;
        case Position::bottomLeft:
            return Qt::AlignLeft;
        case Position::bottomRight:
        case Position::topRight:
            return Qt::AlignRight;
    }
    return Qt::AlignHCenter;
}

ZINTU_OPERATION(PDFPageNumbersOperation){
    .id = QStringLiteral("pdf.page-numbers"),
    .title = QStringLiteral("Add Page Numbers"),
    .icon = QStringLiteral("number"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("page numbers"), QStringLiteral("bates"), QStringLiteral("numbering"),
                 QStringLiteral("header footer")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFPageNumbersConfigView"),
};

FileResult PDFPageNumbersOperation::process(const InputFile& input, const PDFPageNumbersConfig& config,
                                            OperationContext& context) {
    const PDFPageNumbersConfig::Position position = config.position;
    const qint64 start = config.start;
    // Read once, like the rest: the view may change them on another thread while pages are labelled.
    const PDFPageNumbersConfig::Format format = config.format;
    const QString batesPrefix = config.batesPrefix;
    context.throwIfCancelled();

    pdf::OpenedPdf opened = pdf::openStampablePdfOrThrow(input);
    QPDF& document = *opened.pdf;
    pdf::PageStamper stamper(document);
    pdf::readingPdf(input, [&] {
        // Flattening shares the stamper with the labels and runs before they are added, so the one
        // apply after the loop serves both.
        pdf::flattenAnnotations(document, stamper, input.fileName());
        const std::vector<QPDFObjectHandle> pages = pdf::pagesOf(document);
        // The total shown by the "1 / N" format is the last number, not the page count: 3 pages
        // starting at 5 read "5 / 7", "6 / 7" and "7 / 7".
        const qint64 last = start + qint64(pages.size()) - 1;
        const QFont font = pdf::stampFont(11, false);
        for (size_t i = 0; i < pages.size(); ++i) {
            context.throwIfCancelled();
            const QPDFObjectHandle::Rectangle media = pdf::mediaBoxOf(pages[i]);
            // The media box is given as two corners, while QRectF takes an origin and a size.
            const QRectF mediaBox(media.llx, media.lly, media.urx - media.llx, media.ury - media.lly);
            pdf::StampText label;
            label.text = PDFPageNumbersConfig::labelText(format, batesPrefix, start + qint64(i), last);
            // boxFor includes the media box's origin, and the shift takes it out again, leaving a
            // box measured from the page's lower left corner. For a media box from (100, 50) to
            // (712, 842), bottom centre goes from (276, 78) to (176, 28).
            label.box = PDFPageNumbersConfig::boxFor(mediaBox, position).translated(-media.llx, -media.lly);
            label.font = font;
            label.color = QColor(0x1d, 0x1d, 0x1f);
            label.alignment = PDFPageNumbersConfig::alignmentFor(position) | Qt::AlignVCenter;
            stamper.add(pages[i], label);
        }
        // Applied once, after every page has its label, and before the document is written below.
        stamper.apply(context, input.fileName());
    });

    const QString path = pdf::writePdf(document, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("numbered"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Numbered ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
