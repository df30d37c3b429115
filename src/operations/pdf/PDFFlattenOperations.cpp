/*
 * Runs two per-file PDF operations, one that burns annotations into the pages and one that deletes
 * them, through a single rewrite helper. The helper opens the file, lets the operation's callback
 * change the document, applies the page stamper and writes the result as a new PDF. Only the
 * callback, the name suffix and the status verb differ between the two.
 */
#include "operations/pdf/PDFFlattenOperations.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfFlatten.h"
#include "pdfengine/PdfStamp.h"
#include "pdfengine/PdfWrite.h"

namespace zintu {

ZINTU_OPERATION(PDFFlattenOperation){
    .id = QStringLiteral("pdf.flatten"),
    .title = QStringLiteral("Flatten PDF"),
    .icon = QStringLiteral("rectangle.on.rectangle"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("flatten"), QStringLiteral("flatten forms"),
                 QStringLiteral("bake annotations"), QStringLiteral("merge layers")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
};

ZINTU_OPERATION(PDFDeleteAnnotationsOperation){
    .id = QStringLiteral("pdf.delete-annotations"),
    .title = QStringLiteral("Remove PDF Annotations"),
    .icon = QStringLiteral("eraser"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("remove annotations"), QStringLiteral("delete markup"),
                 QStringLiteral("clear comments"), QStringLiteral("strip annotations")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}},
};

namespace {

// Opens, changes, names and writes one file the way both operations do.
template <class Change>
OutputFile rewrite(const InputFile& input, OperationContext& context, const QString& suffix,
                   const QString& verb, Change&& change) {
    context.throwIfCancelled();
    // `opened` owns the document, and `document` and the stamper both work on it, so it has to
    // stay in scope until the file is written.
    pdf::OpenedPdf opened = pdf::openStampablePdfOrThrow(input);
    QPDF& document = *opened.pdf;
    pdf::PageStamper stamper(document);
    pdf::readingPdf(input, [&] {
        // The change comes first because it may leave work with the stamper, as flattening does;
        // apply then has to finish before writePdf below.
        change(document, stamper);
        stamper.apply(context, input.fileName());
    });
    const QString path =
        pdf::writePdf(document, context.outputFolderFor(input), OutputNaming::stem(input.path()), suffix,
                      context, QStringLiteral("PDF write failed"), {.progress = &context.progress()});
    context.setStatus(verb + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace

FileResult PDFFlattenOperation::process(const InputFile& input, OperationContext& context) {
    return rewrite(input, context, QStringLiteral("flattened"), QStringLiteral("Flattened "),
                   [&](QPDF& document, pdf::PageStamper& stamper) {
                       pdf::flattenAnnotations(document, stamper, input.fileName());
                   });
}

FileResult PDFDeleteAnnotationsOperation::process(const InputFile& input, OperationContext& context) {
    // Deleting gives the stamper nothing to draw, so its parameter is unnamed, and the apply in
    // rewrite runs without any stamps from this callback.
    return rewrite(input, context, QStringLiteral("clean"), QStringLiteral("Cleaned "),
                   [](QPDF& document, pdf::PageStamper&) { pdf::removeAnnotations(document); });
}

}  // namespace zintu
