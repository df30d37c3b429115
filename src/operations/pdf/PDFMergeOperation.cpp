#include "operations/pdf/PDFMergeOperation.h"

#include "framework/DisplayText.h"
#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfWrite.h"
#include "platform/Bookmark.h"
#include "platform/LocalNames.h"

#include <QFileInfo>
#include <QUuid>

#include <optional>

namespace zintu {

namespace {

// The first page (from 1) whose content does not decode, or 0.
int firstUndecodablePage(const std::vector<QPDFObjectHandle>& pages) {
    for (size_t i = 0; i < pages.size(); ++i) {
        if (pdf::undecodableContent(pages[i]) >= 0) return static_cast<int>(i) + 1;
    }
    return 0;
}

}  // namespace

ZINTU_OPERATION(PDFMergeOperation){
    .id = QStringLiteral("pdf.merge"),
    .title = QStringLiteral("Merge PDFs"),
    .icon = QStringLiteral("rectangle.stack"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("combine pdf"), QStringLiteral("join pdf"), QStringLiteral("concatenate")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .minimum = 2},
};

OperationResult PDFMergeOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    // Reading the inputs is the first half of the bar, writing the result the second: a merge of
    // many files spends as long writing as it did reading.
    const qsizetype units = std::max<qsizetype>(1, inputs.size());
    context.progress().setTotalUnitCount(2 * units);
    auto result = pdf::newEmptyPdf();
    qint64 inserted = 0;
    qsizetype merged = 0;
    OperationResult outcome;
    std::optional<OperationError> firstError;

    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs[i];
        context.throwIfCancelled();
        context.setStatus(QStringLiteral("Merging ") + input.fileName() + QStringLiteral("\u2026"));
        const ScopedAccess access(input.path());
        // Each input is released once its pages are copied; the copies read their stream data
        // from the input's file when the result is written, input after input. Descriptors are a
        // limited resource, so the released files share a small pool of them.
        pdf::OpenedPdf source = pdf::tryOpenPdf(input.path(), {}, true);
        // An input that gives no page is named as a failure, never silently left out.
        std::optional<OperationError> error;
        if (!source.pdf) {
            error = pdf::openingError(source, input);
        } else if (const QString problem = pdf::pagesProblem(source, input.fileName()); !problem.isEmpty()) {
            error = OperationError::unsupportedInput(problem);
        } else if (const int page = firstUndecodablePage(source.tree.pages); page > 0) {
            // Its pages would make the merged file one that readers reject, for every input's pages.
            error = OperationError::unsupportedInput(
                QStringLiteral("The content of page ") + QString::number(page) + QStringLiteral(" of ") +
                input.fileName() + QStringLiteral(" can't be decoded \u2014 run Repair PDF on it first."));
        } else if (const qsizetype copied = pdf::appendPageCopies(*result, source.tree.pages, true);
                   copied > 0) {
            inserted += copied;
            ++merged;
        } else {
            error = OperationError::readFailed(input.url, QStringLiteral("Pages could not be copied"));
        }
        if (error) {
            outcome.failures.append(
                FileFailure{QUuid::createUuid(), input.fileName(), error->leftOutMessage()});
            if (!firstError) firstError = error;
        }
        source.releaseFile();
        context.progress().setCompletedUnitCount(i + 1);
    }
    if (inserted < 1) {
        if (firstError) throw *firstError;
        throw OperationError::engineFailed(QStringLiteral("merge"), QStringLiteral("No pages to merge."));
    }

    const InputFile& first = inputs.first();
    const QString path =
        pdf::writePdf(*result, context.outputFolderFor(first), OutputNaming::stem(first.path()),
                      QStringLiteral("merged"), context, QStringLiteral("PDF write failed"),
                      {.contentChecked = true, .progress = &context.progress()});
    outcome.outputs.append(OutputFile::primary(path));
    QString summary = QStringLiteral("Merged ") + quantity(merged, u"PDF") + QStringLiteral(" (") +
                      quantity(inserted, u"page") + QStringLiteral(") into ") + fileNameOf(path) + u'.';
    if (!outcome.failures.isEmpty()) {
        QStringList names;
        for (const FileFailure& failure : outcome.failures) names.append(failure.fileName);
        summary += u' ' + QString::number(outcome.failures.size()) + QStringLiteral(" couldn't be merged: ") +
                   names.join(QStringLiteral(", ")) + u'.';
    }
    outcome.summary = summary;
    return outcome;
}

}  // namespace zintu
