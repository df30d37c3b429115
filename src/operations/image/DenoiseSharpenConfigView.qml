import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image
import Zintu.Ui

// Noise reduction and sharpening over a live preview of the first input.
ColumnLayout {
    id: view
    required property DenoiseSharpenConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() { denoiseRow.children[1].forceActiveFocus(Qt.TabFocusReason) }

    LiveAdjustPreviewView {
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        input: view.inputs.length > 0 ? view.inputs[0] : ""
        config: view.config
    }
    AdjustSlider {
        id: denoiseRow
        Layout.fillWidth: true
        label: "Denoise"; from: 0; to: 1; format: "%.2f"
        value: view.config.denoise
        onMoved: (v) => view.config.denoise = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Sharpen"; from: 0; to: 2; format: "%.2f"
        value: view.config.sharpen
        onMoved: (v) => view.config.sharpen = v
    }
}
