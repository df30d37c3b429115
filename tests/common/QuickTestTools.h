#pragma once

// Finding and placing the items of a Qt Quick view in tests.

#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QString>

namespace zintu::testing {

// The first item below `item` (itself included) named `name`. Items a Repeater or a view made are
// children in the item tree only, so the item tree is walked, not the object tree.
inline QQuickItem* findNamed(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findNamed(child, name)) return found;
    return nullptr;
}

// Every item below `item` (itself included) named `name`, in item-tree order.
inline QList<QQuickItem*> findAllNamed(QQuickItem* item, const QString& name) {
    QList<QQuickItem*> found;
    if (!item) return found;
    if (item->objectName() == name) found.append(item);
    for (QQuickItem* child : item->childItems()) found += findAllNamed(child, name);
    return found;
}

// The first item below `item` (itself included) whose text is `text`.
inline QQuickItem* findText(QQuickItem* item, const QString& text) {
    if (!item) return nullptr;
    if (item->property("text").toString() == text) return item;
    for (QQuickItem* child : item->childItems())
        if (QQuickItem* found = findText(child, text)) return found;
    return nullptr;
}

// The item's own rectangle (a text field's bounding rectangle is that of its text).
inline QRectF sceneRect(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

// Whether b comes after a in reading order: on a later line, or further right on the same one.
inline bool readsBefore(const QQuickItem* a, const QQuickItem* b) {
    const QRectF ra = sceneRect(a), rb = sceneRect(b);
    if (rb.top() >= ra.bottom() - 1) return true;
    return rb.top() < ra.bottom() && rb.left() >= ra.right() - 1;
}

}  // namespace zintu::testing
