#include "operations/pdf/PDFMergeOperation.h"

#include "framework/OperationError.h"
#include "framework/OutputNaming.h"
#include "operations/pdf/PdfHelpers.h"
#include "operations/pdf/QpdfSupport.h"
#include "platform/Bookmark.h"

#include <QFileInfo>

namespace zintu {

namespace {
constexpr qsizetype kKeepFilesOpenLimit = 64;
}

ZINTU_OPERATION(PDFMergeOperation){
    .id = QStringLiteral("pdf.merge"),
    .title = QStringLiteral("Merge PDFs"),
    .icon = QStringLiteral("rectangle.stack"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("combine pdf"), QStringLiteral("join pdf"), QStringLiteral("concatenate")},
    .canRun = [](const InputList& inputs) { return inputs.size() >= 2 && containsOnlyPDFs(inputs); },
};

OperationResult PDFMergeOperation::run(const InputList& inputs, OperationContext& context) {
    context.throwIfCancelled();
    context.progress().setTotalUnitCount(std::max<qsizetype>(1, inputs.size()));
    auto result = pdf::newEmptyPdf();
    qint64 inserted = 0;

    for (qsizetype i = 0; i < inputs.size(); ++i) {
        const InputFile& input = inputs[i];
        context.throwIfCancelled();
        context.setStatus(QStringLiteral("Merging ") + input.fileName() + QStringLiteral("\u2026"));
        const ScopedAccess access(input.path());
        // Each input is released once its pages are copied; the copies read their stream data
        // from the input's file when the result is written. Past a few dozen inputs those files
        // are closed between reads, as open descriptors are a limited resource.
        pdf::OpenedPdf source = pdf::tryOpenPdf(input.path(), {}, inputs.size() > kKeepFilesOpenLimit);
        if (!source.pdf) throw OperationError::readFailed(input.url, QStringLiteral("Not a readable PDF"));
        inserted += pdf::appendPageCopies(*result, pdf::pagesOf(*source.pdf));
        source.releaseFile();
        context.progress().setCompletedUnitCount(i + 1);
    }
    if (inserted < 1)
        throw OperationError::engineFailed(QStringLiteral("merge"), QStringLiteral("No pages to merge."));

    const InputFile& first = inputs.first();
    const QString path =
        pdf::writePdf(*result, context.outputFolderFor(first), OutputNaming::stem(first.path()),
                      QStringLiteral("merged"), context, QStringLiteral("PDF write failed"));
    OperationResult outcome;
    outcome.outputs.append(OutputFile::primary(path));
    outcome.summary = QStringLiteral("Merged ") + QString::number(inputs.size()) + QStringLiteral(" PDFs (") +
                      QString::number(inserted) + QStringLiteral(" pages) into ") +
                      QFileInfo(path).fileName() + u'.';
    return outcome;
}

}  // namespace zintu
