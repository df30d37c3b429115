// bench/pdf-redact.sh: redacts the listed pages (1-based) of a PDF, one box over each, as the
// redaction editor saves: poppler draws the marked pages, the PDF engine writes the copy.
#include "framework/InputFile.h"
#include "framework/OperationError.h"
#include "pdfengine/PdfRedaction.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>

#include <QFileInfo>
#include <QGuiApplication>

#include <cstdio>

using namespace zintu;

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: zintu-bench-redact INPUT.pdf OUTPUT-FOLDER PAGE...\n");
        return 1;
    }
    const QString input = QFileInfo(args[1]).absoluteFilePath();
    pdf::RedactionMarks marks;
    for (qsizetype i = 3; i < args.size(); ++i) marks[args[i].toInt() - 1] = {QRectF(0.1, 0.1, 0.5, 0.2)};
    try {
        const std::unique_ptr<Poppler::Document> reader = pdf::loadRenderable(input);
        if (!reader)
            throw OperationError::readFailed(QUrl::fromLocalFile(input), QStringLiteral("not a PDF"));
        const pdf::PageDrawer drawer{
            reader->numPages(), [&](int index, double dpi) -> pdf::PagePicture {
                const std::unique_ptr<Poppler::Page> page = reader->page(index);
                if (!page) return {};
                return {pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), dpi), page->pageSizeF()};
            }};
        OutputWriter writer(args[2], QFileInfo(input).completeBaseName(), QStringLiteral("redacted"),
                            QStringLiteral("pdf"));
        std::printf("%s\n", qPrintable(pdf::writeRedactedPdf(*InputFile::make(QUrl::fromLocalFile(input)),
                                                             marks, drawer, writer, OperationContext())));
    } catch (const OperationError& error) {
        std::fprintf(stderr, "%s\n", qPrintable(error.userMessage()));
        return 2;
    }
    return 0;
}
