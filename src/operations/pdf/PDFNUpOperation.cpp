/*
 * Places several pages of a PDF on each sheet side, as a plain grid or as a booklet to fold. The
 * mode gives a layout, the layout decides the order of the slots, and process walks that list one
 * sheet side at a time, asking nupCell for each slot's rectangle. Pages are placed from the source
 * into a separate new document, and that one is written.
 */
#include "operations/pdf/PDFNUpOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfImposition.h"
#include "pdfengine/PdfWrite.h"

#include <algorithm>

namespace zintu {

QString PDFNUpConfig::label(Mode mode) {
    switch (mode) {
        case Mode::twoUp:
            return QStringLiteral("2-up");
        case Mode::fourUp:
            return QStringLiteral("4-up");
        case Mode::sixUp:
            return QStringLiteral("6-up");
        case Mode::nineUp:
            return QStringLiteral("9-up");
        case Mode::booklet:
            return QStringLiteral("Booklet");
    }
    return {};
}

QStringList PDFNUpConfig::modeLabels() const {
    return {label(Mode::twoUp), label(Mode::fourUp), label(Mode::sixUp), label(Mode::nineUp),
            label(Mode::booklet)};
}

// The values are columns, rows, landscape and booklet, in that order. Booklet uses the same grid
// as 2-up; its flag changes only the page order.
NUpLayout layoutOf(PDFNUpConfig::Mode mode) {
    switch (mode) {
        case PDFNUpConfig::Mode::twoUp:
            return {2, 1, true, false};
        case PDFNUpConfig::Mode::fourUp:
            return {2, 2, false, false};
        case PDFNUpConfig::Mode::sixUp:
            return {2, 3, false, false};
        case PDFNUpConfig::Mode::nineUp:
            return {3, 3, false, false};
        case PDFNUpConfig::Mode::booklet:
            return {2, 1, true, true};
    }
    return {};
}

QList<ImpositionSlot> bookletOrder(qint64 pageCount) {
    QList<ImpositionSlot> order;
    if (pageCount < 1) return order;
    // Rounds up to a multiple of four, since a folded leaf carries four pages: 5 becomes 8, and 8
    // stays 8.
    const qint64 padded = (pageCount + 3) / 4 * 4;
    // Indexes past the last real page become blank slots.
    const auto slot = [pageCount](qint64 page) {
        return page < pageCount ? ImpositionSlot{page, false} : ImpositionSlot{0, true};
    };
    order.reserve(padded);
    // Each turn fills one leaf, working from the outside in: the front takes hi and lo, the back
    // lo + 1 and hi - 1. With 5 pages (padded to 8) the slots are blank, 0, 1, blank, then blank,
    // 2, 3, 4; hi = 3 and lo = 4 end the loop.
    for (qint64 hi = padded - 1, lo = 0; lo < hi; hi -= 2, lo += 2) {
        order.append(slot(hi));
        order.append(slot(lo));
        order.append(slot(lo + 1));
        order.append(slot(hi - 1));
    }
    return order;
}

QRectF nupCell(QSizeF sheet, int columns, int rows, int position) {
    constexpr double margin = 16, gutter = 10;
    // On a sheet of 842 by 595 with 2 columns and 1 row, a cell is (842 - 32 - 10) / 2 = 400 wide
    // and 595 - 32 = 563 high; position 1 starts at x = 16 + 410 = 426 and y = 16.
    const double w = (sheet.width() - 2 * margin - gutter * (columns - 1)) / columns;
    const double h = (sheet.height() - 2 * margin - gutter * (rows - 1)) / rows;
    const int row = position / columns, column = position % columns;
    // PDF coordinates grow upwards, so row 0 is measured down from the top edge and the
    // rectangle's y is the lower edge of the cell.
    return QRectF(margin + column * (w + gutter), sheet.height() - margin - row * (h + gutter) - h, w, h);
}

ZINTU_OPERATION(PDFNUpOperation){
    .id = QStringLiteral("pdf.nup"),
    .title = QStringLiteral("N-up / Booklet"),
    .icon = QStringLiteral("rectangle.split.2x2"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("n-up"), QStringLiteral("nup"), QStringLiteral("booklet"),
                 QStringLiteral("imposition"), QStringLiteral("pages per sheet"), QStringLiteral("2 up"),
                 QStringLiteral("4 up")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFNUpConfigView"),
};

FileResult PDFNUpOperation::process(const InputFile& input, const PDFNUpConfig& config,
                                    OperationContext& context) {
    const NUpLayout layout = layoutOf(config.mode);
    pdf::OpenedPdf opened = pdf::openPdfOrThrow(input);
    QPDF& source = *opened.pdf;
    std::unique_ptr<QPDF> output = pdf::newEmptyPdf();
    pdf::readingPdf(input, [&] {
        // Annotations are not part of a page's content stream, so they are burned in before the
        // pages are collected and placed.
        pdf::burnInAnnotations(source);
        const std::vector<QPDFObjectHandle> pages = pdf::pagesOf(source);
        pdf::requireDecodableContent(pages);
        const qint64 count = static_cast<qint64>(pages.size());

        // The sheet takes the first page's two sides; the mode alone decides which way round.
        const QSizeF first = pdf::visibleBox(pages.front()).size();
        const double longer = std::max(first.width(), first.height());
        const double shorter = std::min(first.width(), first.height());
        // A first page of 595 by 842 gives landscape sheets of 842 by 595. This size holds for the
        // whole output, even where later pages differ.
        const QSizeF sheet = layout.landscape ? QSizeF(longer, shorter) : QSizeF(shorter, longer);

        QList<ImpositionSlot> order;
        if (layout.booklet) {
            order = bookletOrder(count);
        } else {
            order.reserve(count);
            for (qint64 i = 0; i < count; ++i) order.append({i, false});
        }

        pdf::SheetBuilder builder(source, *output);
        const qsizetype perSheet = layout.columns * layout.rows;
        for (qsizetype start = 0; start < order.size(); start += perSheet) {
            context.throwIfCancelled();
            builder.beginSheet(sheet);
            // The second condition ends a last sheet that is only partly filled: 5 pages at 4-up
            // leave one page on the second sheet.
            for (qsizetype k = 0; k < perSheet && start + k < order.size(); ++k) {
                const ImpositionSlot& slot = order[start + k];
                // A blank still uses up its cell, so the next page stays in its own half. A side
                // with nothing but blanks is still emitted, which keeps fronts and backs paired
                // when printed on both sides.
                if (slot.blank) continue;
                builder.place(pages[static_cast<size_t>(slot.page)],
                              nupCell(sheet, layout.columns, layout.rows, static_cast<int>(k)));
            }
            builder.finishSheet();
        }
    });

    const QString path = pdf::writePdf(*output, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("nup"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Imposed ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
