import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Documents
import Zintu.Ui

// The output: an HTML page or a PDF of it.
ColumnLayout {
    id: view
    required property MarkdownConvertConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (targets.count > 0) targets.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "outputPicker"
        Accessible.name: "Output"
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
