import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf

// The bookmarks of the document, each editable, with a button to add one.
ColumnLayout {
    id: view
    required property PDFBookmarksConfig config
    required property list<string> inputs
    spacing: 8

    Label {
        visible: view.config.entries.length === 0
        text: "No bookmarks yet \u2014 add one below."
        font.pointSize: 11
        opacity: 0.7
    }

    ScrollView {
        visible: view.config.entries.length > 0
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(180, list.implicitHeight)
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        ColumnLayout {
            id: list
            width: parent.width
            spacing: 6
            Repeater {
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
        objectName: "addButton"
        text: "+ Add bookmark"
        flat: true
        font.pointSize: 12
        font.weight: Font.Medium
        onClicked: view.config.addEntry()
    }
}
