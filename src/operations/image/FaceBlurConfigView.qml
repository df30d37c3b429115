import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image
import Zintu.Ui

// Blur or pixelate the faces found in the pictures, over a live preview of the first input.
ColumnLayout {
    id: view
    required property FaceBlurConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() { modeButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason) }

    LiveAdjustPreviewView {
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        visible: view.inputs.length > 0
        input: view.inputs.length > 0 ? view.inputs[0] : ""
        config: view.config
    }
    Row {
        Accessible.name: "Mode"
        Repeater {
            id: modeButtons
            model: view.config.modeOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.mode === modelData.value
                onClicked: view.config.mode = modelData.value
            }
        }
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Strength"; from: 0.2; to: 1.0; format: "%.2f"
        value: view.config.intensity
        onMoved: (v) => view.config.intensity = v
    }
    Label {
        Layout.fillWidth: true
        text: "Detects faces automatically. Nothing happens if none are found."
        font.pixelSize: 10
        opacity: 0.45
        wrapMode: Text.Wrap
    }
}
