#pragma once

// Finding and placing the items of a Qt Quick view in tests.

#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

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

// Qt's shared animation timer queues a stop of its driver when the last animation ends; if a
// pause-only animation starts before that stop runs (a scroll bar fading out begins with a pause),
// the timer stops the driver itself and the queued stop then warns that it is not running. Nothing
// is wrong afterwards. Qt says it without a logging category, so only the whole text is matched.
inline bool isAnimationTimerRace(const QMessageLogContext& context, const QString& message) {
    return context.category && std::strcmp(context.category, "default") == 0 &&
           message == QLatin1String("QUnifiedTimer::stopAnimationDriver: driver is not running");
}

// What QML, the controls and the window complained of since the test last took the list: each
// of them is a fault. Install with qInstallMessageHandler(recordQuickWarnings).
inline QStringList& quickWarnings() {
    static QStringList warnings;
    return warnings;
}

inline void recordQuickWarnings(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type != QtWarningMsg && type != QtCriticalMsg && type != QtFatalMsg) return;
    if (type == QtWarningMsg && isAnimationTimerRace(context, message)) return;
    // The offscreen platform's note as a widget dialog opens: about the test's platform, not the
    // program.
    if (type == QtWarningMsg && message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    quickWarnings().append(message);
}

}  // namespace zintu::testing
