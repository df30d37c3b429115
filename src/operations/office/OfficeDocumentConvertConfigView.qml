import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Office
import Zintu.Ui

// The format the document is written in.
ColumnLayout {
    id: view
    required property DocumentConvertConfig config
    required property list<string> inputs
    spacing: 6

    function focusFirstField() {
        if (targets.count > 0) targets.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "targetPicker"
        Accessible.name: "To"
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
    Label {
        objectName: "helpLine"
        Accessible.name: text
        text: "Text, headings, lists and emphasis carry over. Complex layout/images may not."
        font.pixelSize: 10
        opacity: 0.5
    }
}
