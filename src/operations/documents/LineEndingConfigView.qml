import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Documents
import Zintu.Ui

// The line end to write, one segment each.
ColumnLayout {
    id: view
    required property LineEndingConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (targets.count > 0) targets.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "lineEndingPicker"
        Accessible.name: "Line endings"
        Repeater {
            id: targets
            model: view.config.targetNames
            delegate: Segment {
                text: modelData
                selected: view.config.targetName === modelData
                onClicked: view.config.targetName = modelData
            }
        }
    }
}
