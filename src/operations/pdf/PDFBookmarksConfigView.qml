import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// The bookmarks of the document, each editable, with a button to add one.
ColumnLayout {
    id: view
    required property PDFBookmarksConfig config
    required property list<string> inputs
    spacing: 8

    function focusFirstField() {
        const first = rows.count > 0 ? rows.itemAt(0) : null
        if (first) first.titleField.forceActiveFocus(Qt.TabFocusReason)
        else addButton.forceActiveFocus(Qt.TabFocusReason)
    }

    Label {
        visible: view.config.entries.length === 0
        text: "No bookmarks yet \u2014 add one below."
        font.pixelSize: 11
        opacity: 0.7
    }

    // At most 180 high; the scroll bar shows only when the rows need more, and then takes its
    // own strip at the side so the rows never run under it.
    ScrollView {
        id: scroller
        objectName: "bookmarkList"
        visible: view.config.entries.length > 0
        readonly property bool scrolls: list.implicitHeight > 180
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(180, list.implicitHeight)
        contentWidth: availableWidth
        contentHeight: list.implicitHeight
        ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
        ScrollBar.vertical.policy: scrolls ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
        ColumnLayout {
            id: list
            width: scroller.availableWidth - (scroller.scrolls ? scroller.ScrollBar.vertical.width + 4 : 0)
            spacing: 6
            Repeater {
                id: rows
                objectName: "rows"
                model: view.config.entries
                BookmarkRow {
                    required property BookmarkEntry modelData
                    Layout.fillWidth: true
                    entry: modelData
                    config: view.config
                    onDeleteRequested: view.config.removeEntry(modelData.id)
                }
            }
        }
    }

    Button {
        id: addButton
        objectName: "addButton"
        text: "+ Add bookmark"
        flat: true
        font.pixelSize: 12
        font.weight: Font.Medium
        onClicked: view.config.addEntry()
        FocusRing {}
    }
}
