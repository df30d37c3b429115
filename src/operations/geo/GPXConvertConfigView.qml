import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Geo
import Zintu.Ui

// The format to convert to, one segment each.
ColumnLayout {
    id: view
    required property GPXConvertConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (targets.count > 0) targets.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "targetPicker"
        Accessible.name: "Convert to"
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
