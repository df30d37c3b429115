import QtQuick
import QtQuick.Controls
import Zintu.App
import Zintu.Ui

// The pages of the organizer as a scrolling grid of thumbnails. Clicks (with Shift and Ctrl),
// the arrows, Delete, Ctrl+A and Space go to the organizer, which decides; a page dragged onto
// another lands just before it, and Alt with the arrows carries the focused page along.
// One stop in the Tab order; its outline shows when the keyboard brought focus here.
Control {
    id: view
    required property PDFPageOrganizer organizer
    readonly property real wantedHeight: grid.wantedHeight

    function takeFocus() { forceActiveFocus(Qt.MouseFocusReason) }

    objectName: "pageGrid"
    focusPolicy: Qt.TabFocus
    padding: 0
    Accessible.role: Accessible.List
    Binding { target: view.organizer; property: "contentWidth"; value: view.width }

    Keys.onPressed: (event) => {
        if (view.organizer.handleKeyPress(event.key, event.modifiers, event.text)) event.accepted = true
    }
    Connections {
        target: view.organizer
        function onFocusChanged() {
            if (view.organizer.focusedRow >= 0) grid.positionViewAtIndex(view.organizer.focusedRow, GridView.Contain)
        }
    }
    FocusRing {}

    contentItem: GridView {
        id: grid
        readonly property PDFPageOrganizer organizer: view.organizer
        readonly property real thumbWidth: organizer.thumbnailSize.width
        readonly property real thumbHeight: organizer.thumbnailSize.height
        // The organizer counts the columns, so that Up and Down step by what is on screen; they
        // share the width, each holding its 16 points of spacing on the right.
        readonly property int columns: organizer.columnCount
        readonly property real wantedHeight: 16 + Math.ceil(count / columns) * cellHeight

        model: organizer
        clip: true
        leftMargin: 16
        topMargin: 16
        bottomMargin: 0
        cellWidth: (width - 16) / columns
        cellHeight: thumbHeight + 16
        boundsBehavior: Flickable.StopAtBounds
        keyNavigationEnabled: false
        // Rows are made only when on screen; a buffer would render pages nobody looks at.
        cacheBuffer: 0
        ScrollBar.vertical: ScrollBar { policy: grid.contentHeight > grid.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // Pages that make room for a moved or removed page slide there, unless motion is reduced.
        displaced: Transition {
            enabled: !Motion.reduceMotion
            NumberAnimation { properties: "x,y"; duration: Motion.duration(0.15); easing: Motion.spring }
        }
        move: Transition {
            enabled: !Motion.reduceMotion
            NumberAnimation { properties: "x,y"; duration: Motion.duration(0.15); easing: Motion.spring }
        }

        // What a drag shows under the pointer: the page's picture, while its cell stays dimmed.
        PDFThumbnailImage {
            id: dragProxy
            objectName: "dragProxy"
            property int pageIndex: -1
            parent: grid
            width: grid.thumbWidth
            height: grid.thumbHeight
            visible: Drag.active
            z: 10
            opacity: 0.9
            // A drag inside the window carries no MIME data, so the payload travels on the dragged
            // item, under the grid's own key.
            readonly property string payload: grid.organizer.dragPayload(pageIndex)
            Drag.keys: [grid.organizer.dragContentType]
            Drag.hotSpot.x: width / 2
            Drag.hotSpot.y: height / 2
        }

        // Dragging near the top or bottom edge scrolls, so a page can travel the whole document.
        Timer {
            interval: 16
            repeat: true
            running: dragProxy.Drag.active
            onTriggered: {
                const y = dragProxy.y + dragProxy.height / 2
                const edge = 40
                let step = 0
                if (y < edge) step = -Math.ceil((edge - y) / 4)
                else if (y > grid.height - edge) step = Math.ceil((y - grid.height + edge) / 4)
                if (step === 0) return
                grid.contentY = Math.max(grid.originY - grid.topMargin,
                                         Math.min(grid.contentY + step,
                                                  grid.originY + grid.contentHeight - grid.height))
            }
        }

        delegate: Item {
            id: cell
            required property int index
            required property int pageIndex
            required property int pageNumber
            required property bool isSelected
            required property bool isFocused
            required property bool isDragging
            required property string thumbnailSource
            required property string accessibleName
            width: grid.cellWidth
            height: grid.cellHeight
            Accessible.role: Accessible.ListItem
            Accessible.name: accessibleName
            Accessible.selected: isSelected

            Item {
                id: tile
                objectName: "pageTile"
                x: (grid.cellWidth - 16 - width) / 2
                width: grid.thumbWidth
                height: grid.thumbHeight
                opacity: cell.isDragging ? 0.4 : 1

                PDFThumbnailImage {
                    anchors.fill: parent
                    source: cell.thumbnailSource
                }
                // Selection: the accent outline and a light tint.
                Rectangle {
                    anchors.fill: parent
                    radius: 8
                    color: cell.isSelected ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : "transparent"
                    border.width: cell.isSelected ? 2 : 1
                    border.color: cell.isSelected ? Theme.accent
                                                  : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.25)
                }
                // The focused page, when it is not selected.
                Rectangle {
                    objectName: "pageFocusRing"
                    anchors.fill: parent
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6)
                    visible: cell.isFocused && !cell.isSelected
                }
                // The page's number in the document as loaded, wherever it has moved.
                Rectangle {
                    x: 6
                    y: parent.height - height - 6
                    width: badge.implicitWidth + 12
                    height: badge.implicitHeight + 4
                    radius: height / 2
                    color: Qt.rgba(0, 0, 0, 0.55)
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: cell.pageNumber
                        font.pixelSize: 10
                        font.weight: Font.DemiBold
                        color: "white"
                    }
                }
            }

            MouseArea {
                id: mouse
                anchors.fill: tile
                hoverEnabled: true
                drag.target: dragProxy
                drag.threshold: 6
                ToolTip.visible: containsMouse && !drag.active
                ToolTip.delay: 900
                ToolTip.timeout: 5000
                ToolTip.text: grid.organizer.openTooltip
                // A plain click on one of several selected pages waits for a possible second click,
                // so that a double click opens them all instead of first narrowing the selection.
                property bool deferred: false
                Timer {
                    id: deferredClick
                    interval: Qt.styleHints.mouseDoubleClickInterval
                    onTriggered: grid.organizer.handleClick(cell.pageIndex, 0)
                }
                onPressed: (event) => {
                    const p = tile.mapToItem(grid, 0, 0)
                    dragProxy.x = p.x
                    dragProxy.y = p.y
                    dragProxy.pageIndex = cell.pageIndex
                    dragProxy.source = cell.thumbnailSource
                    view.takeFocus()
                }
                onClicked: (event) => {
                    if (event.modifiers === Qt.NoModifier && cell.isSelected && grid.organizer.selectionCount >= 2) {
                        deferredClick.restart()
                        return
                    }
                    grid.organizer.handleClick(cell.pageIndex, event.modifiers)
                }
                onDoubleClicked: {
                    deferredClick.stop()
                    grid.organizer.openPages(cell.pageIndex)
                }
                drag.onActiveChanged: {
                    if (drag.active) {
                        dragProxy.Drag.active = true
                        grid.organizer.draggingIndex = cell.pageIndex
                    }
                }
                onReleased: {
                    if (dragProxy.Drag.active) {
                        dragProxy.Drag.drop()
                        dragProxy.Drag.active = false
                    }
                    grid.organizer.draggingIndex = -1
                }
                onCanceled: {
                    dragProxy.Drag.active = false
                    grid.organizer.draggingIndex = -1
                }
            }

            DropArea {
                anchors.fill: tile
                keys: [grid.organizer.dragContentType]
                onDropped: (drop) => {
                    if (drop.source && grid.organizer.dropPayload(drop.source.payload || "", cell.pageIndex))
                        drop.accept(Qt.MoveAction)
                }
            }
        }
    }
}
