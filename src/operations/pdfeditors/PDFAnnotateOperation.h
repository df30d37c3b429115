#pragma once

#include "framework/Operation.h"
#include "operations/pdfeditors/PdfEditorFrame.h"

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QVariantList>

namespace zintu {

// Freehand pen and highlighter ink over the pages of one PDF, burned into the page content.
class PDFAnnotateOperation final : public InteractiveOperation {
public:
    static const OperationDescriptor descriptor;
    static std::unique_ptr<QObject> makeEditor(const InputList& inputs, const QString& outputFolder);
};

namespace pdfeditors {

// One stroke in unit coordinates of the displayed page, in drawing order.
struct InkStroke {
    QList<QPointF> points;
    QColor color;
    qreal width = 2.5;
    bool highlight = false;
};

// The ink colours, in the order of the swatches: the same values on the canvas and in the file.
const QList<QColor>& inkColors();
// How opaque a highlighter stroke is in the saved file (the canvas shows it lighter still).
inline constexpr double kHighlightAlpha = 0.4;

// Draws `strokes` over the page's content: each a path in its colour, width and round caps,
// mapped from the displayed page to the page's own space; highlighter strokes through a graphics
// state of alpha kHighlightAlpha. Strokes of fewer than 2 points are skipped.
void drawInk(QPDF& document, QPDFObjectHandle page, const QList<InkStroke>& strokes);

class AnnotateEditor final : public PdfEditor {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by Annotate PDF")
    // 0 the pen, 1 the highlighter.
    Q_PROPERTY(int tool READ tool WRITE setTool NOTIFY toolChanged)
    Q_PROPERTY(int colorIndex READ colorIndex WRITE setColorIndex NOTIFY toolChanged)
    Q_PROPERTY(QVariantList colors READ colors CONSTANT)
    Q_PROPERTY(QColor inkColor READ inkColor NOTIFY toolChanged)
    Q_PROPERTY(qreal inkWidth READ inkWidth NOTIFY toolChanged)
    Q_PROPERTY(qreal inkOpacity READ inkOpacity NOTIFY toolChanged)
    // The strokes of the page shown, as the mark layer draws them.
    Q_PROPERTY(QVariantList pageStrokes READ pageStrokes NOTIFY strokesChanged)
    Q_PROPERTY(bool canUndo READ canUndo NOTIFY strokesChanged)

public:
    AnnotateEditor(const InputList& inputs, const QString& outputFolder);

    int tool() const { return m_highlighter ? 1 : 0; }
    void setTool(int tool);
    int colorIndex() const { return m_colorIndex; }
    void setColorIndex(int index);
    QVariantList colors() const;
    QColor inkColor() const { return inkColors().at(m_colorIndex); }
    qreal inkWidth() const { return m_highlighter ? 14 : 2.5; }
    // On the canvas a highlighter stroke shows at 0.35.
    qreal inkOpacity() const { return m_highlighter ? 0.35 : 1.0; }
    QVariantList pageStrokes() const;
    bool canUndo() const { return !m_strokes.value(pageIndex()).isEmpty(); }

    // A finished stroke on the page shown, with the tool and colour chosen now.
    Q_INVOKABLE void addStroke(const QVariantList& points);
    // Takes back the newest stroke of the page shown.
    Q_INVOKABLE void undo();

    const QMap<int, QList<InkStroke>>& strokes() const { return m_strokes; }

Q_SIGNALS:
    void toolChanged();
    void strokesChanged();

protected:
    bool hasMarks() const override;
    SaveWork saveWork() const override;

private:
    bool m_highlighter = false;
    int m_colorIndex = 0;
    QMap<int, QList<InkStroke>> m_strokes;
};

}  // namespace pdfeditors

}  // namespace zintu
