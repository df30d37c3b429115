#pragma once

#include <QtQml/qqmlregistration.h>
#include <QColor>
#include <QImage>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QRectF>
#include <QSizeF>
#include <QVariantList>

#include <optional>

namespace zintu {

// The rectangle a drag from `start` to `current` covers, in unit coordinates of a surface of
// `size` (origin top left, y downward): the same whichever corner the drag started from. A side of
// 1 or less is not divided by; nothing is clamped to 0…1, so a drag past the edge reaches beyond.
QRectF normalizedDragRect(QPointF start, QPointF current, QSizeF size);

// The drawing surface of the editors' canvases: a picture stretched over the whole item with the
// marks over it, and the pointer turned into marks. Marks are in unit coordinates of the item
// (origin top left, y downward), so that they stay on the same content whatever size the item has.
// With the rectangle tool a press becomes a drag once the pointer has moved 2 points, and each
// movement reports the rectangle so far; with the ink tool the press is a stroke's first point and
// every movement adds one, and a stroke of fewer than 2 points is none. The layer keeps only the
// mark in progress: the marks made are its owner's, handed back to draw through `rects` and
// `strokes`.
class MarkLayer : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(Tool tool READ tool WRITE setTool NOTIFY toolChanged)
    // Drawn under the marks, stretched to the item; none: nothing.
    Q_PROPERTY(QImage backdrop READ backdrop WRITE setBackdrop NOTIFY backdropChanged)
    Q_PROPERTY(bool hasBackdrop READ hasBackdrop NOTIFY backdropChanged)
    // Rectangles (QRectF, unit coordinates), outlined in a dashed white line over a thin dark one,
    // filled with `rectFill`.
    Q_PROPERTY(QVariantList rects READ rects WRITE setRects NOTIFY marksChanged)
    Q_PROPERTY(QColor rectFill READ rectFill WRITE setRectFill NOTIFY marksChanged)
    // Strokes: maps of "points" (a list of QPointF in unit coordinates), "color", "width" (points
    // of the item) and "opacity".
    Q_PROPERTY(QVariantList strokes READ strokes WRITE setStrokes NOTIFY marksChanged)
    // How the stroke in progress is drawn.
    Q_PROPERTY(QColor inkColor READ inkColor WRITE setInkColor NOTIFY inkChanged)
    Q_PROPERTY(qreal inkWidth READ inkWidth WRITE setInkWidth NOTIFY inkChanged)
    Q_PROPERTY(qreal inkOpacity READ inkOpacity WRITE setInkOpacity NOTIFY inkChanged)
    // True while a rectangle is being dragged or a stroke drawn.
    Q_PROPERTY(bool marking READ marking NOTIFY markingChanged)

public:
    enum class Tool { Rectangles, Ink };
    Q_ENUM(Tool)

    // How far the pointer moves before a press becomes a rectangle's drag.
    static constexpr qreal kDragThreshold = 2.0;

    explicit MarkLayer(QQuickItem* parent = nullptr);

    // The size of a canvas of `aspect` (width ÷ height) centred in an area of `area`, 12 points
    // from its sides; 1 × 1 when there is no room or no aspect.
    Q_INVOKABLE static QSizeF fitCanvas(QSizeF area, qreal aspect);

    Tool tool() const { return m_tool; }
    void setTool(Tool tool);
    QImage backdrop() const { return m_backdrop; }
    void setBackdrop(const QImage& image);
    bool hasBackdrop() const { return !m_backdrop.isNull(); }
    QVariantList rects() const { return m_rects; }
    void setRects(const QVariantList& rects);
    QColor rectFill() const { return m_rectFill; }
    void setRectFill(const QColor& color);
    QVariantList strokes() const { return m_strokes; }
    void setStrokes(const QVariantList& strokes);
    QColor inkColor() const { return m_inkColor; }
    void setInkColor(const QColor& color);
    qreal inkWidth() const { return m_inkWidth; }
    void setInkWidth(qreal width);
    qreal inkOpacity() const { return m_inkOpacity; }
    void setInkOpacity(qreal opacity);
    bool marking() const { return m_press.has_value() && (m_tool == Tool::Ink || m_dragging); }

    // The pointer, in the item's own coordinates: what the mouse events call, and what tests
    // drive without a window.
    Q_INVOKABLE void pointerPressed(QPointF at);
    Q_INVOKABLE void pointerMoved(QPointF at);
    Q_INVOKABLE void pointerReleased(QPointF at);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void toolChanged();
    void backdropChanged();
    void marksChanged();
    void inkChanged();
    void markingChanged();
    // The rectangle being dragged, at every movement.
    void rectDragged(QRectF rect);
    // The rectangle a drag ended with; `rectDragged` is not sent again for it.
    void rectFinished(QRectF rect);
    // A drag ended without giving a rectangle (it never passed the threshold).
    void dragCancelled();
    // A finished stroke of at least 2 points, in drawing order.
    void strokeFinished(QVariantList points);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseUngrabEvent() override;

private:
    QPointF unitPoint(QPointF at) const;
    void endMarking();

    Tool m_tool = Tool::Rectangles;
    QImage m_backdrop;
    QVariantList m_rects;
    QColor m_rectFill = Qt::transparent;
    QVariantList m_strokes;
    QColor m_inkColor = Qt::black;
    qreal m_inkWidth = 2.5;
    qreal m_inkOpacity = 1.0;

    std::optional<QPointF> m_press;
    bool m_dragging = false;
    std::optional<QRectF> m_currentRect;
    QList<QPointF> m_currentStroke;
};

}  // namespace zintu
