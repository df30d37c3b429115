/*
 * Collects freehand strokes page by page while the user draws, and turns them into PDF drawing
 * operators when the document is saved. addStroke() and undo() change the list of the page shown,
 * which pageStrokes() hands to the canvas. The work made by saveWork() carries its own copy of the
 * strokes and calls drawInk() for each page that has some. Points stay in unit coordinates until
 * drawInk() maps them through the page's geometry, so what is stored does not depend on the page's
 * size or rotation.
 */
#include "operations/pdfeditors/PDFAnnotateOperation.h"

#include "pdfengine/PdfDocument.h"

namespace zintu {

ZINTU_OPERATION(PDFAnnotateOperation){
    .id = QStringLiteral("pdf.annotate"),
    .title = QStringLiteral("Annotate PDF"),
    .icon = QStringLiteral("pencil.tip"),
    .category = OperationCategory::pdf,
    .keywords = {QStringLiteral("annotate"), QStringLiteral("markup"), QStringLiteral("draw on pdf"),
                 QStringLiteral("highlight"), QStringLiteral("pen")},
    .accepts = {.kinds = {{.types = {UniformType::PDF}}}, .maximum = 1, .folders = false},
    .view = ZINTU_VIEW("AnnotateEditor"),
};

std::unique_ptr<QObject> PDFAnnotateOperation::makeEditor(const InputList& inputs,
                                                          const QString& outputFolder) {
    auto editor = std::make_unique<pdfeditors::AnnotateEditor>(inputs, outputFolder);
    editor->start();
    return editor;
}

namespace pdfeditors {

const QList<QColor>& inkColors() {
    // Black is black: a label colour would vanish on a dark screen and in no way matches the file.
    static const QList<QColor> colors{QColor(0xE5, 0x39, 0x35), QColor(0xFB, 0x8C, 0x00),
                                      QColor(0xFD, 0xD8, 0x35), QColor(0x43, 0xA0, 0x47),
                                      QColor(0x1E, 0x88, 0xE5), QColor(0x00, 0x00, 0x00)};
    return colors;
}

namespace {

// Fixed notation, because PDF content has no exponent form: 0.00001 becomes "0.000", not "1e-05".
QByteArray number(double value) { return QByteArray::number(value, 'f', 3); }

}  // namespace

// Builds one string of operators for all strokes and adds it to the page in a single
// drawOverPage() call. The outer q and Q keep the round caps and joins set here from leaking into
// other content.
void drawInk(QPDF& document, QPDFObjectHandle page, const QList<InkStroke>& strokes) {
    const PageGeometry geometry = pageGeometryOf(page);
    std::string highlight;
    QByteArray drawing = "q 1 J 1 j 10 M\n";
    for (const InkStroke& stroke : strokes) {
        if (stroke.points.size() < 2) continue;
        // A q and Q pair around each stroke ends the highlighter's alpha with it; without the
        // pair, a pen stroke drawn after a highlighter stroke would be translucent too.
        drawing += "q\n";
        if (stroke.highlight) {
            // The graphics state is added at the first highlighter stroke and its name reused for
            // the rest, so a page with pen strokes alone gets no extra resource.
            if (highlight.empty()) {
                QPDFObjectHandle state = QPDFObjectHandle::newDictionary();
                state.replaceKey("/Type", QPDFObjectHandle::newName("/ExtGState"));
                // /CA is the alpha for stroking. Ink is painted with S and never filled, so the
                // fill alpha is left alone.
                state.replaceKey("/CA", QPDFObjectHandle::newReal(kHighlightAlpha, 2));
                highlight = addPageResource(document, page, "/ExtGState", "/ZintuHighlight", state);
            }
            drawing += QByteArray::fromStdString(highlight) + " gs\n";
        }
        drawing += number(stroke.color.redF()) + ' ' + number(stroke.color.greenF()) + ' ' +
                   number(stroke.color.blueF()) + " RG " + number(stroke.width) + " w\n";
        for (qsizetype i = 0; i < stroke.points.size(); ++i) {
            const QPointF p = geometry.unitToPage(stroke.points[i]);
            if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
            drawing += number(p.x()) + ' ' + number(p.y()) + (i == 0 ? " m\n" : " l\n");
        }
        drawing += "S\nQ\n";
    }
    drawOverPage(document, page, drawing + "Q\n");
}

AnnotateEditor::AnnotateEditor(const InputList& inputs, const QString& outputFolder)
    : PdfEditor(PDFAnnotateOperation::descriptor.title, QStringLiteral("annotated"),
                QStringLiteral("Couldn't save the annotated PDF."), inputs, outputFolder, true) {
    // pageStrokes() and canUndo() depend on the page shown, so turning the page changes both
    // although no stroke did.
    connect(this, &PdfEditor::pageIndexChanged, this, &AnnotateEditor::strokesChanged);
}

void AnnotateEditor::setTool(int tool) {
    // Any value but 1 means the pen, so a change from 0 to 2 is no change and emits nothing.
    if ((tool == 1) == m_highlighter) return;
    m_highlighter = tool == 1;
    Q_EMIT toolChanged();
}

void AnnotateEditor::setColorIndex(int index) {
    // inkColor() indexes the list with m_colorIndex unchecked, so an index out of range must be
    // refused here.
    if (index < 0 || index >= inkColors().size() || index == m_colorIndex) return;
    m_colorIndex = index;
    Q_EMIT toolChanged();
}

QVariantList AnnotateEditor::colors() const {
    QVariantList list;
    for (const QColor& color : inkColors()) list.append(color);
    return list;
}

QVariantList AnnotateEditor::pageStrokes() const {
    QVariantList list;
    for (const InkStroke& stroke : m_strokes.value(pageIndex())) {
        QVariantList points;
        for (const QPointF& p : stroke.points) points.append(p);
        list.append(QVariantMap{{QStringLiteral("points"), points},
                                {QStringLiteral("color"), stroke.color},
                                {QStringLiteral("width"), stroke.width},
                                {QStringLiteral("opacity"), stroke.highlight ? 0.35 : 1.0}});
    }
    return list;
}

void AnnotateEditor::addStroke(const QVariantList& points) {
    InkStroke stroke;
    for (const QVariant& p : points) stroke.points.append(p.toPointF());
    // Checked before m_strokes is indexed, since operator[] would insert an empty list for the
    // page.
    if (stroke.points.size() < 2) return;
    // Colour, width and tool are copied into the stroke, so a later change of tool leaves finished
    // strokes as they were.
    stroke.color = inkColor();
    stroke.width = inkWidth();
    stroke.highlight = m_highlighter;
    m_strokes[pageIndex()].append(stroke);
    Q_EMIT strokesChanged();
    marksChanged();
}

void AnnotateEditor::undo() {
    auto it = m_strokes.find(pageIndex());
    if (it == m_strokes.end() || it->isEmpty()) return;
    it->removeLast();
    Q_EMIT strokesChanged();
    marksChanged();
}

// Looks into every list, because undo() leaves an empty one behind for a page whose strokes were
// all taken back.
bool AnnotateEditor::hasMarks() const {
    for (const QList<InkStroke>& list : m_strokes)
        if (!list.isEmpty()) return true;
    return false;
}

SaveWork AnnotateEditor::saveWork() const {
    // Captured by value: strokes added or undone after this call do not reach the save.
    return [strokes = m_strokes](SaveJob& job) {
        const std::vector<QPDFObjectHandle> pages = pdf::pagesOf(job.source);
        for (auto it = strokes.begin(); it != strokes.end(); ++it) {
            // Strokes kept for a page the file no longer has are left out.
            if (it->isEmpty() || it.key() < 0 || size_t(it.key()) >= pages.size()) continue;
            drawInk(job.source, pages[size_t(it.key())], *it);
        }
        flattenStep(job);
    };
}

}  // namespace pdfeditors

}  // namespace zintu
