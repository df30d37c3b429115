/*
 * Puts every page of a PDF onto sheets of one paper size and writes the result as a new file. The
 * config turns the names shown in the panel into enum values and back, and signals a change only
 * when a value really differs. For each input, the run picks one sheet from the paper and
 * orientation, places each source page on a sheet of its own in a fresh document, then writes that
 * document out.
 */
#include "operations/pdf/PDFResizeOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfImposition.h"
#include "pdfengine/PdfWrite.h"

namespace zintu {

QString PDFResizeConfig::label(Orientation orientation) {
    switch (orientation) {
        case Orientation::automatic:
            return QStringLiteral("Auto");
        case Orientation::portrait:
            return QStringLiteral("Portrait");
        case Orientation::landscape:
            return QStringLiteral("Landscape");
    }
    return {};
}

void PDFResizeConfig::setPaperName(const QString& name) {
    const std::optional<PaperSize> chosen = paperSizeFromRawValue(name);
    // An unknown name and the paper already chosen both leave without a signal, so writing the
    // current value back cannot set off another round of updates.
    if (!chosen || *chosen == paper) return;
    paper = *chosen;
    Q_EMIT changed();
}

void PDFResizeConfig::setOrientationName(const QString& name) {
    for (Orientation candidate : {Orientation::automatic, Orientation::portrait, Orientation::landscape}) {
        // Compares with the same labels that orientationNames() hands out, so a label changed in
        // label() keeps matching here. The labels differ, so one call signals at most once.
        if (label(candidate) == name && candidate != orientation) {
            orientation = candidate;
            Q_EMIT changed();
        }
    }
}

QStringList PDFResizeConfig::paperNames() const {
    QStringList names;
    for (PaperSize size : allPaperSizes()) names.append(rawValue(size));
    return names;
}

QStringList PDFResizeConfig::orientationNames() const {
    return {label(Orientation::automatic), label(Orientation::portrait), label(Orientation::landscape)};
}

QSizeF sheetSize(PaperSize paper) {
    switch (paper) {
        case PaperSize::a4:
            return {595.28, 841.89};
        case PaperSize::letter:
            return {612, 792};
        case PaperSize::legal:
            return {612, 1008};
        case PaperSize::a3:
            return {841.89, 1190.55};
        case PaperSize::a5:
            return {419.53, 595.28};
    }
    // Reached only by a value with no case above; a default QSizeF is invalid (-1 × -1), not a
    // usable sheet.
    return {};
}

ZINTU_OPERATION(PDFResizeOperation){
    .id = QStringLiteral("pdf.resize-paper"),
    .title = QStringLiteral("Resize PDF (Paper)"),
    .icon = QStringLiteral("rectangle.portrait"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("resize pdf"), QStringLiteral("paper size"), QStringLiteral("a4"),
                 QStringLiteral("letter"), QStringLiteral("scale pages"), QStringLiteral("fit to page")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
    .view = ZINTU_VIEW("PDFResizeConfigView"),
};

FileResult PDFResizeOperation::process(const InputFile& input, const PDFResizeConfig& config,
                                       OperationContext& context) {
    const PaperSize paper = config.paper;
    const PDFResizeConfig::Orientation orientation = config.orientation;

    pdf::OpenedPdf opened = pdf::openPdfOrThrow(input);
    QPDF& source = *opened.pdf;
    // Both documents outlive the reading step below: qpdf may fetch the data of a stream copied
    // from another document only when the copy is written.
    std::unique_ptr<QPDF> output = pdf::newEmptyPdf();
    pdf::readingPdf(input, [&] {
        pdf::burnInAnnotations(source);
        const std::vector<QPDFObjectHandle> pages = pdf::pagesOf(source);
        pdf::requireDecodableContent(pages);
        // The first page's box decides, as it is stored: its rotation is not looked at.
        const QSizeF first = pdf::visibleBox(pages.front()).size();
        // With automatic, a first page of 792 × 612 gives landscape, so A4 becomes 841.89 ×
        // 595.28; a square page stays portrait. Later pages get the same sheet whatever their own
        // shape.
        const bool landscape =
            orientation == PDFResizeConfig::Orientation::landscape ||
            (orientation == PDFResizeConfig::Orientation::automatic && first.height() < first.width());
        const QSizeF portrait = sheetSize(paper);
        const QSizeF sheet = landscape ? portrait.transposed() : portrait;

        pdf::SheetBuilder builder(source, *output);
        for (const QPDFObjectHandle& page : pages) {
            // A cancellation here leaves before writePdf is reached.
            context.throwIfCancelled();
            builder.beginSheet(sheet);
            builder.place(page, QRectF(QPointF(0, 0), sheet));
            builder.finishSheet();
        }
    });

    const QString path = pdf::writePdf(*output, context.outputFolderFor(input),
                                       OutputNaming::stem(input.path()), QStringLiteral("resized"), context,
                                       QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    context.setStatus(QStringLiteral("Resized ") + input.fileName() + QStringLiteral(" to ") +
                      rawValue(paper));
    return OutputFile::primary(path);
}

}  // namespace zintu
