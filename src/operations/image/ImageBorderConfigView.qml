import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Zintu.Image
import Zintu.Ui

// The frame on a preview of the first input, its colour, squaring, and thickness.
ColumnLayout {
    id: view
    required property ImageBorderConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() { swatch.forceActiveFocus(Qt.TabFocusReason) }

    LiveAdjustPreviewView {
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        input: view.inputs.length > 0 ? view.inputs[0] : ""
        config: view.config
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        // A swatch of the colour; the standard colour dialog picks a new one (no opacity).
        ColorButton {
            id: swatch
            objectName: "colorSwatch"
            text: "Color"
            swatchColor: view.config.color
            onClicked: colorDialog.open()
        }
        Item { Layout.fillWidth: true }
        CheckBox {
            text: "Pad to square"
            font.pixelSize: 12
            checked: view.config.padToSquare
            onToggled: view.config.padToSquare = checked
            FocusRing {}
        }
    }

    AdjustSlider {
        Layout.fillWidth: true
        label: "Thickness"
        from: 0
        to: 0.25
        format: "%.2f"
        value: view.config.thickness
        onMoved: (v) => view.config.thickness = v
    }

    ColorDialog {
        id: colorDialog
        selectedColor: view.config.color
        onAccepted: view.config.color = selectedColor
    }
}
