import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The turn and the mirror; the mirror comes first.
ColumnLayout {
    id: view
    required property VideoRotateFlipConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        firstButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Rotation"
        Repeater {
            id: firstButtons
            model: view.config.rotationOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.rotation === modelData.value
                onClicked: view.config.rotation = modelData.value
            }
        }
    }
    Row {
        Accessible.name: "Flip"
        Repeater {
            model: view.config.flipOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.flip === modelData.value
                onClicked: view.config.flip = modelData.value
            }
        }
    }
}
