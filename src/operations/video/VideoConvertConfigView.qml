import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The codec and, unless it is ProRes (always QuickTime), the container.
ColumnLayout {
    id: view
    required property VideoConvertConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        codecButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Codec"
        Repeater {
            id: codecButtons
            model: view.config.codecOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.codec === modelData.value
                onClicked: view.config.codec = modelData.value
            }
        }
    }
    Row {
        visible: !view.config.isProRes
        Accessible.name: "Container"
        Repeater {
            model: view.config.containerOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.container === modelData.value
                onClicked: view.config.container = modelData.value
            }
        }
    }
    Label {
        visible: view.config.isProRes
        text: "ProRes is written to a .mov container."
        font.pixelSize: 10
        opacity: 0.5
    }
}
