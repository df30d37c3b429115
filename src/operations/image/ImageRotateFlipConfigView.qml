import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Image

// The turn, then the mirror.
ColumnLayout {
    id: view
    required property ImageRotateFlipConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        if (rotationButtons.count > 0) rotationButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Rotation"
        Repeater {
            id: rotationButtons
            model: view.config.rotationLabels
            delegate: Segment {
                text: modelData
                selected: view.config.rotation === index
                onClicked: view.config.rotation = index
            }
        }
    }
    Row {
        Accessible.name: "Flip"
        Repeater {
            model: view.config.flipLabels
            delegate: Segment {
                text: modelData
                selected: view.config.flip === index
                onClicked: view.config.flip = index
            }
        }
    }
}
