import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Documents
import Zintu.Ui

// The format to write, then whether numbers and booleans are recognised in CSV and TSV input.
ColumnLayout {
    id: view
    required property CSVConvertConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (targets.count > 0) targets.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "targetPicker"
        Accessible.name: "Target"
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

    CheckBox {
        objectName: "inferTypesBox"
        text: "Infer numbers & booleans"
        font.pixelSize: 12
        checked: view.config.inferTypes
        onToggled: view.config.inferTypes = checked
        FocusRing {}
    }
}
