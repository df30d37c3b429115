/*
 * Prints an HTML file to a PDF in the output folder chosen for the input. The print options are
 * set first, the printer fills the writer, and the commit comes last, so a failed print leaves by
 * exception before any output is committed. Failures of the engine are reworded to name the input
 * file.
 */
#include "operations/documents/HTMLToPDFOperation.h"

#include "framework/OperationContext.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "framework/OutputWriter.h"
#include "operations/documents/PagePrinter.h"

namespace zintu {

ZINTU_OPERATION(HTMLToPDFOperation){
    .id = QStringLiteral("html.to-pdf"),
    .title = QStringLiteral("HTML → PDF"),
    .icon = QStringLiteral("globe"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("html to pdf"), QStringLiteral("webpage to pdf"),
                 QStringLiteral("web to pdf"), QStringLiteral("htm to pdf")},
    .accepts = {.kinds = {{.types = {UniformType::HTML}},
                          {.extensions = {QStringLiteral("html"), QStringLiteral("htm"),
                                          QStringLiteral("xhtml")}}},
                .folders = false},
};

FileResult HTMLToPDFOperation::process(const InputFile& input, OperationContext& context) {
    context.throwIfCancelled();
    PagePrintOptions options;
    options.javaScript = true;
    // The printer then works out which files the page may reach and grants it those, not just the
    // page itself.
    options.resourcesBesideThePage = true;
    options.settleMs = 200;
    OutputWriter writer(context.outputFolderFor(input), OutputNaming::stem(input.path()),
                        QStringLiteral("pdf"), QStringLiteral("pdf"));
    try {
        printPageToPDF(input.path(), writer, context, options);
    } catch (const PageTooLarge&) {
        throw OperationError::failedBecause(QStringLiteral("render"),
                                            input.fileName() + QStringLiteral(" is too large to print."));
    } catch (const OperationError& error) {
        // Engine failures alone are reworded, for example to "a.html could not be rendered: no PDF
        // came back."; other kinds keep their own message. Both values go to one arg call, so a
        // "%2" in a file name is not taken for a placeholder.
        if (error.kind() != OperationError::Kind::engineFailed) throw;
        throw OperationError::failedBecause(
            QStringLiteral("render"),
            QStringLiteral("%1 could not be rendered: %2.").arg(input.fileName(), error.underlying()));
    }
    const QString path = writer.commit();
    context.setStatus(QStringLiteral("Rendered ") + input.fileName());
    return OutputFile::primary(path);
}

}  // namespace zintu
