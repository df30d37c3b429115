import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// The paper and its orientation.
ColumnLayout {
    id: view
    required property PDFResizeConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (papers.count > 0) papers.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    // Segmented pickers: one segment per choice; the selection follows the configuration.
    Row {
        objectName: "paperPicker"
        Accessible.name: "Paper"
        Repeater {
            id: papers
            model: view.config.paperNames
            delegate: Segment {
                text: modelData
                selected: view.config.paperName === modelData
                onClicked: view.config.paperName = modelData
            }
        }
    }

    Row {
        objectName: "orientationPicker"
        Accessible.name: "Orientation"
        Repeater {
            model: view.config.orientationNames
            delegate: Segment {
                text: modelData
                selected: view.config.orientationName === modelData
                onClicked: view.config.orientationName = modelData
            }
        }
    }
}
