import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Utilities
import Zintu.Ui

// Group by kind, month or size, one segment each.
ColumnLayout {
    id: view
    required property SortGroupConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (choices.count > 0) choices.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "groupByPicker"
        Accessible.name: "Group by"
        Repeater {
            id: choices
            model: view.config.groupByNames
            delegate: Segment {
                text: modelData
                selected: view.config.groupByName === modelData
                onClicked: view.config.groupByName = modelData
            }
        }
    }
    RowLayout {
        spacing: 4
        Symbol {
            name: "doc.on.doc"
            size: 10
            color: Theme.tertiaryText
        }
        Label {
            text: "Files are copied into a new “Sorted” folder — originals are untouched."
            font.pixelSize: 10
            color: Theme.tertiaryText
        }
    }
}
