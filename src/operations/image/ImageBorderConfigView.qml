import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Zintu.Image
import Zintu.Ui

ColumnLayout {
    id: root
    property QtObject config
    // The input files as the configuration panel hands them (paths); the preview shows the first.
    property var inputs: []
    property var input: inputs.length > 0 ? inputs[0] : ""

    spacing: 10

    LiveAdjustPreviewView {
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        input: root.input
        config: root.config
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Label { text: "Color"; font.pixelSize: 12; opacity: 0.6 }
        // A swatch of the colour; the standard colour dialog picks a new one (no opacity).
        Button {
            id: swatch
            Layout.preferredWidth: 36
            Accessible.name: "Color"
            background: Rectangle {
                radius: 4
                color: root.config ? root.config.color : "white"
                border.color: Qt.rgba(0, 0, 0, 0.2)
            }
            onClicked: colorDialog.open()
        }
        Item { Layout.fillWidth: true }
        CheckBox {
            text: "Pad to square"
            font.pixelSize: 12
            checked: root.config ? root.config.padToSquare : false
            onToggled: root.config.padToSquare = checked
        }
    }

    AdjustSlider {
        Layout.fillWidth: true
        label: "Thickness"
        from: 0
        to: 0.25
        format: "%.2f"
        value: root.config ? root.config.thickness : 0
        onMoved: (v) => root.config.thickness = v
    }

    ColorDialog {
        id: colorDialog
        selectedColor: root.config ? root.config.color : "white"
        onAccepted: root.config.color = selectedColor
    }
}
