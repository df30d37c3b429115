/*
 * Turns presses, moves and releases into rectangles or ink strokes, and paints them over a
 * backdrop image. Marks are stored and reported as fractions of the item's size, so they keep
 * their place in the picture when the item is resized. A press opens a mark, moves extend it, and
 * a release reports it; endMarking() abandons it when the tool changes, the mouse grab is lost or
 * another press arrives. Finished marks are only reported: they stay on show once they come back
 * through setRects() or setStrokes().
 */
#include "ui/MarkLayer.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zintu {

// Accepts a drag in any direction. From (80, 60) to (20, 30) in a 200 by 100 item gives x 0.1, y
// 0.3, width 0.3 and height 0.3. Nothing is clamped, so a drag past the edge gives values below 0
// or above 1.
QRectF normalizedDragRect(QPointF start, QPointF current, QSizeF size) {
    const qreal minX = std::min(start.x(), current.x()), maxX = std::max(start.x(), current.x());
    const qreal minY = std::min(start.y(), current.y()), maxY = std::max(start.y(), current.y());
    const qreal w = size.width() > 1 ? size.width() : 1;
    const qreal h = size.height() > 1 ? size.height() : 1;
    const qreal x = minX / w, right = maxX / w;
    const qreal y = minY / h, bottom = maxY / h;
    return QRectF(x, y, right - x, bottom - y);
}

QSizeF MarkLayer::fitCanvas(QSizeF area, qreal aspect) {
    // Written as negated comparisons so that NaN is caught too. The 1 by 1 result keeps later
    // divisions by the size away from zero.
    if (!(area.width() > 0) || !(area.height() > 0) || !(aspect > 0)) return {1, 1};
    const qreal w = area.width() - 24, h = area.height() - 24;
    if (w <= 0 || h <= 0) return {1, 1};
    // A shape narrower than the space is bound by height, otherwise by width. An area of 424 by
    // 324 leaves 400 by 300: aspect 1 gives 300 by 300, aspect 2 gives 400 by 200.
    if (aspect < w / h) return {h * aspect, h};
    return {w, w / aspect};
}

MarkLayer::MarkLayer(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    connect(this, &QQuickItem::widthChanged, this, [this] { update(); });
    connect(this, &QQuickItem::heightChanged, this, [this] { update(); });
}

void MarkLayer::setTool(Tool tool) {
    if (tool == m_tool) return;
    // Must come before the assignment, because endMarking() looks at the old tool to decide
    // whether to emit dragCancelled().
    endMarking();
    m_tool = tool;
    Q_EMIT toolChanged();
}

void MarkLayer::setBackdrop(const QImage& image) {
    m_backdrop = image;
    Q_EMIT backdropChanged();
    update();
}

void MarkLayer::setRects(const QVariantList& rects) {
    m_rects = rects;
    Q_EMIT marksChanged();
    update();
}

void MarkLayer::setRectFill(const QColor& color) {
    if (color == m_rectFill) return;
    m_rectFill = color;
    Q_EMIT marksChanged();
    update();
}

void MarkLayer::setStrokes(const QVariantList& strokes) {
    m_strokes = strokes;
    Q_EMIT marksChanged();
    update();
}

void MarkLayer::setInkColor(const QColor& color) {
    if (color == m_inkColor) return;
    m_inkColor = color;
    Q_EMIT inkChanged();
    update();
}

void MarkLayer::setInkWidth(qreal width) {
    if (width == m_inkWidth) return;
    m_inkWidth = width;
    Q_EMIT inkChanged();
    update();
}

void MarkLayer::setInkOpacity(qreal opacity) {
    if (opacity == m_inkOpacity) return;
    m_inkOpacity = opacity;
    Q_EMIT inkChanged();
    update();
}

QPointF MarkLayer::unitPoint(QPointF at) const {
    const qreal w = width() > 1 ? width() : 1;
    const qreal h = height() > 1 ? height() : 1;
    return {at.x() / w, at.y() / h};
}

void MarkLayer::pointerPressed(QPointF at) {
    endMarking();
    m_press = at;
    m_dragging = false;
    if (m_tool == Tool::Ink) {
        m_currentStroke = {unitPoint(at)};
        Q_EMIT markingChanged();
    }
}

void MarkLayer::pointerMoved(QPointF at) {
    if (!m_press) return;
    if (m_tool == Tool::Ink) {
        m_currentStroke.append(unitPoint(at));
        update();
        return;
    }
    if (!m_dragging) {
        // Small movements still count as a click. Once the threshold is passed, m_dragging stays
        // set, so moving back towards the start does not cancel the drag.
        if (QLineF(*m_press, at).length() < kDragThreshold) return;
        m_dragging = true;
        Q_EMIT markingChanged();
    }
    m_currentRect = normalizedDragRect(*m_press, at, size());
    Q_EMIT rectDragged(*m_currentRect);
    update();
}

void MarkLayer::pointerReleased(QPointF at) {
    if (!m_press) return;
    if (m_tool == Tool::Ink) {
        // The stroke is taken out and the state cleared before any signal, so a handler finds the
        // layer idle. A press without movement leaves one point and reports no stroke.
        const QList<QPointF> points = std::exchange(m_currentStroke, {});
        m_press.reset();
        Q_EMIT markingChanged();
        update();
        if (points.size() >= 2) {
            QVariantList list;
            for (const QPointF& p : points) list.append(p);
            Q_EMIT strokeFinished(list);
        }
        return;
    }
    const bool dragged = m_dragging;
    const QPointF start = *m_press;
    m_press.reset();
    m_dragging = false;
    m_currentRect.reset();
    update();
    // markingChanged() is left out here because it is first emitted when the threshold is passed,
    // which did not happen.
    if (!dragged) {
        Q_EMIT dragCancelled();
        return;
    }
    Q_EMIT markingChanged();
    Q_EMIT rectFinished(normalizedDragRect(start, at, size()));
}

void MarkLayer::endMarking() {
    // Read before the resets below, which wipe the state it reports on.
    const bool was = marking();
    m_press.reset();
    m_dragging = false;
    m_currentRect.reset();
    m_currentStroke.clear();
    if (was) {
        Q_EMIT markingChanged();
        if (m_tool == Tool::Rectangles) Q_EMIT dragCancelled();
    }
    update();
}

void MarkLayer::mousePressEvent(QMouseEvent* event) {
    // Keeps an ancestor such as a Flickable from taking over the drag halfway.
    setKeepMouseGrab(true);
    pointerPressed(event->position());
    event->accept();
}

void MarkLayer::mouseMoveEvent(QMouseEvent* event) {
    pointerMoved(event->position());
    event->accept();
}

void MarkLayer::mouseReleaseEvent(QMouseEvent* event) {
    setKeepMouseGrab(false);
    pointerReleased(event->position());
    event->accept();
}

void MarkLayer::mouseUngrabEvent() { endMarking(); }

namespace {

void strokePath(QPainter* painter, const QList<QPointF>& points, QSizeF size, const QColor& color,
                qreal width, qreal opacity) {
    if (points.size() < 2) return;
    QPainterPath path(QPointF(points.first().x() * size.width(), points.first().y() * size.height()));
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i].x() * size.width(), points[i].y() * size.height());
    // Points scale with the item but the width does not: it is in the item's own units.
    QPen pen(color, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    pen.setMiterLimit(10);
    painter->setOpacity(opacity);
    painter->strokePath(path, pen);
    painter->setOpacity(1);
}

void outline(QPainter* painter, const QRectF& unit, QSizeF size, const QColor& fill) {
    const QRectF r(unit.x() * size.width(), unit.y() * size.height(), unit.width() * size.width(),
                   unit.height() * size.height());
    if (fill.alpha() > 0) painter->fillRect(r, fill);
    QPen dashed(QColor::fromRgbF(1, 1, 1, 0.9), 1, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // Dash lengths count in pen widths, here 4 on and 3 off. The thin dark line drawn over it
    // keeps the edge visible on light pictures, where white dashes vanish.
    dashed.setDashPattern({4, 3});
    dashed.setMiterLimit(10);
    painter->setPen(dashed);
    painter->setBrush(Qt::NoBrush);
    painter->drawRect(r);
    painter->setPen(QPen(QColor::fromRgbF(0, 0, 0, 0.5), 0.5));
    painter->drawRect(r);
}

}  // namespace

void MarkLayer::paint(QPainter* painter) {
    const QSizeF area = size();
    if (!m_backdrop.isNull()) {
        painter->setRenderHint(QPainter::SmoothPixmapTransform);
        // Stretches the image to the whole item, whatever its proportions; fitCanvas() gives a
        // size that keeps them.
        painter->drawImage(QRectF(QPointF(0, 0), area), m_backdrop);
    }
    painter->setRenderHint(QPainter::Antialiasing);
    for (const QVariant& value : m_strokes) {
        const QVariantMap stroke = value.toMap();
        QList<QPointF> points;
        for (const QVariant& p : stroke.value(QStringLiteral("points")).toList()) points.append(p.toPointF());
        strokePath(painter, points, area, stroke.value(QStringLiteral("color")).value<QColor>(),
                   stroke.value(QStringLiteral("width")).toReal(),
                   stroke.value(QStringLiteral("opacity"), 1.0).toReal());
    }
    // The unfinished stroke lies above the finished ones but below all rectangles.
    strokePath(painter, m_currentStroke, area, m_inkColor, m_inkWidth, m_inkOpacity);
    for (const QVariant& value : m_rects) outline(painter, value.toRectF(), area, m_rectFill);
    if (m_currentRect) outline(painter, *m_currentRect, area, m_rectFill);
}

}  // namespace zintu
