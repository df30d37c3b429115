/*
 * Collects rectangles to black out on each page and, on saving, replaces the marked pages with
 * pictures. addRect() and undo() change the list of the page shown, kept in unit coordinates. The
 * work made by saveWork() first refuses documents too costly to draw, then opens a Poppler reader
 * on a memory copy of the source, and lets pdf::redactPages() ask for page pictures through a
 * drawer callback. The resulting document becomes the job's output.
 */
#include "operations/pdfeditors/PDFRedactOperation.h"

#include "framework/OperationError.h"
#include "pdfengine/PdfDocument.h"
#include "pdfengine/PdfImagePages.h"
#include "pdfengine/PdfRedaction.h"
#include "pdfengine/PdfWrite.h"
#include "pdfrender/PdfRender.h"

#include <poppler-qt6.h>

namespace zintu {

ZINTU_OPERATION(PDFRedactOperation){
    .id = QStringLiteral("pdf.redact"),
    .title = QStringLiteral("Redact PDF"),
    .icon = QStringLiteral("eye.slash"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("redact"), QStringLiteral("black out"), QStringLiteral("censor"),
                 QStringLiteral("hide text")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .maximum = 1, .folders = false},
    .view = ZINTU_VIEW("RedactEditor"),
};

std::unique_ptr<QObject> PDFRedactOperation::makeEditor(const InputList& inputs,
                                                        const QString& outputFolder) {
    auto editor = std::make_unique<pdfeditors::RedactEditor>(inputs, outputFolder);
    editor->start();
    return editor;
}

namespace pdfeditors {

RedactEditor::RedactEditor(const InputList& inputs, const QString& outputFolder)
    : PdfEditor(PDFRedactOperation::descriptor.title, QStringLiteral("redacted"), pdf::redactionFailedText(),
                inputs, outputFolder, true) {
    // The rectangles, their count and canUndo() all belong to the page shown, so they change with
    // it.
    connect(this, &PdfEditor::pageIndexChanged, this, &RedactEditor::rectsChanged);
}

QVariantList RedactEditor::pageRects() const {
    QVariantList list;
    for (const QRectF& rect : m_rects.value(pageIndex())) list.append(rect);
    return list;
}

QString RedactEditor::countText() const {
    return QString::number(m_rects.value(pageIndex()).size()) + QStringLiteral(" on this page");
}

void RedactEditor::addRect(QRectF rect) {
    // Sizes are fractions of the page: 0.3 by 0.008 is dropped for its height, and so is exactly
    // 0.01. Written as a negated "greater than", the test also drops NaN, for which every
    // comparison is false.
    if (!(rect.width() > 0.01) || !(rect.height() > 0.01)) return;
    m_rects[pageIndex()].append(rect);
    Q_EMIT rectsChanged();
    marksChanged();
}

void RedactEditor::undo() {
    auto it = m_rects.find(pageIndex());
    if (it == m_rects.end() || it->isEmpty()) return;
    it->removeLast();
    Q_EMIT rectsChanged();
    marksChanged();
}

// A page whose rectangles were all undone keeps an empty list, so the map having entries does not
// yet mean there are marks.
bool RedactEditor::hasMarks() const {
    for (const QList<QRectF>& list : m_rects)
        if (!list.isEmpty()) return true;
    return false;
}

SaveWork RedactEditor::saveWork() const {
    pdf::RedactionMarks marks;
    // Copied into the engine's own type before the work is made, so the work holds no reference to
    // the editor.
    for (auto it = m_rects.begin(); it != m_rects.end(); ++it) marks[it.key()] = {it->begin(), it->end()};
    return [marks](SaveJob& job) {
        // A marked page too costly to draw is refused before any is drawn, as is every page of a
        // form too costly to draw.
        const std::vector<QPDFObjectHandle> pages = pdf::pagesOf(job.source);
        if (formTooCostlyToDraw(job.source, pages))
            throw OperationError::failedBecause(QStringLiteral("redaction"),
                                                formTooLargeToDrawText(job.input.fileName()));
        for (const auto& [index, rects] : marks) {
            // Pages with an empty list are passed over, so a costly page whose marks were undone
            // does not block the save. Indexes count from 0 while the message counts from 1: index
            // 4 is reported as page 5.
            if (!rects.empty() && index >= 0 && size_t(index) < pages.size() &&
                tooLargeToDraw(pages[size_t(index)], pdf::kRedactionDpi))
                throw OperationError::failedBecause(QStringLiteral("redaction"),
                                                    pageTooLargeToDrawText(index + 1, job.input.fileName()));
        }
        // The save's own reader (the preview's belongs to the preview worker), of the very pages
        // just weighed.
        const std::unique_ptr<Poppler::Document> reader = pdf::loadRenderable(pdf::memoryCopy(job.source));
        // A reader that could not be loaded is passed on as a document of 0 pages. The callback
        // refers to `reader` by reference, so the drawer must not be used after this function
        // returns.
        const pdf::PageDrawer drawer{
            reader ? reader->numPages() : 0, [&](int index, double dpi) -> pdf::PagePicture {
                const std::unique_ptr<Poppler::Page> page = reader->page(index);
                // An empty picture tells the caller that this page could not be drawn.
                if (!page) return {};
                return {pdf::rasterizePDFPage(*page, QColorSpace(QColorSpace::SRgb), dpi), page->pageSizeF()};
            }};
        // The pictures wait beside the output; a spill that fails names its folder.
        const QString folder = job.context.outputFolderFor(job.input);
        std::shared_ptr<pdf::ImagePagePdf> redacted =
            pdf::redactPages(job.input, pages, marks, drawer, folder, folder, job.context);
        // job.output points into `redacted`; keepAlive shares its ownership so that the document
        // outlives this function.
        job.output = &redacted->pdf();
        job.keepAlive.push_back(redacted);
    };
}

}  // namespace pdfeditors

}  // namespace zintu
