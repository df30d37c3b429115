pragma Singleton
import QtQml

// Scrolling a control into view as the keyboard reaches it, for every scrolled area of the window.
QtObject {
    // The part of `item` that can be seen inside `flick`'s content, in that content's coordinates:
    // its whole rectangle, cut to each scrolled area between them, which shows only its own view.
    function visiblePart(flick, item) {
        let r = item.mapToItem(flick.contentItem, 0, 0, item.width, item.height)
        for (let p = item.parent; p && p !== flick.contentItem; p = p.parent) {
            if (p.flickableDirection === undefined) continue
            const c = p.mapToItem(flick.contentItem, 0, 0, p.width, p.height)
            const left = Math.max(r.x, c.x), top = Math.max(r.y, c.y)
            const right = Math.min(r.x + r.width, c.x + c.width), bottom = Math.min(r.y + r.height, c.y + c.height)
            r = Qt.rect(left, top, Math.max(0, right - left), Math.max(0, bottom - top))
        }
        return r
    }

    // Scrolls `flick` the least that brings `item` wholly into view with `margin` around it, or
    // its top (its leading edge) where it is larger than the view.
    function into(flick, item, margin) {
        if (!flick || !item) return
        const r = visiblePart(flick, item)
        const along = (start, size, position, view, content) => {
            let to = position
            if (start + size + margin > to + view) to = start + size + margin - view
            if (start - margin < to) to = start - margin
            return Math.max(0, Math.min(to, content - view))
        }
        if (flick.contentHeight > flick.height)
            flick.contentY = along(r.y, r.height, flick.contentY, flick.height, flick.contentHeight)
        if (flick.contentWidth > flick.width)
            flick.contentX = along(r.x, r.width, flick.contentX, flick.width, flick.contentWidth)
    }

    // Whether `item` lies inside `ancestor`.
    function within(item, ancestor) {
        for (let p = item; p; p = p.parent)
            if (p === ancestor) return true
        return false
    }
}
