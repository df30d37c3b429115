import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// One bookmark: its title, the page it opens and a delete button.
RowLayout {
    id: row
    required property BookmarkEntry entry
    required property PDFBookmarksConfig config
    readonly property alias titleField: titleField
    signal deleteRequested()
    spacing: 8

    TextField {
        id: titleField
        objectName: "titleField"
        Layout.fillWidth: true
        // Room for a title such as the one a new bookmark gets, however narrow the panel.
        Layout.minimumWidth: 140
        placeholderText: "Title"
        font.pixelSize: 12
        Accessible.name: "Title"
        text: row.entry.title
        onTextEdited: row.entry.title = text
        onEditingFinished: row.entry.title = text
    }
    SpinBox {
        objectName: "pageStepper"
        from: 1
        to: row.config.pageCount
        value: row.entry.page
        onValueModified: row.entry.page = value
        textFromValue: function(value) { return row.config.pageLabel(value) }
        font.pixelSize: 12
        Accessible.name: "Page"
    }
    ToolButton {
        objectName: "deleteButton"
        text: "\u2212"
        Accessible.name: "Delete bookmark"
        font.pixelSize: 13
        onClicked: row.deleteRequested()
        FocusRing {}
    }
}
