import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Utilities
import Zintu.Ui

// The digest to write, one segment each.
ColumnLayout {
    id: view
    required property HashFilesConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (algorithms.count > 0) algorithms.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "algorithmPicker"
        Accessible.name: "Algorithm"
        Repeater {
            id: algorithms
            model: view.config.algorithmNames
            delegate: Segment {
                text: modelData
                selected: view.config.algorithmName === modelData
                onClicked: view.config.algorithmName = modelData
            }
        }
    }
    Label {
        text: "Writes a sidecar “.txt” checksum file next to each input."
        font.pixelSize: 11
        color: Theme.secondaryText
    }
}
