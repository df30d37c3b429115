import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image
import Zintu.Ui

// Exposure, colour controls, vibrance and white balance over a live preview of the first input.
ColumnLayout {
    id: view
    required property ColorAdjustConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() { exposureRow.children[1].forceActiveFocus(Qt.TabFocusReason) }

    LiveAdjustPreviewView {
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        input: view.inputs.length > 0 ? view.inputs[0] : ""
        config: view.config
    }

    AdjustSlider {
        id: exposureRow
        Layout.fillWidth: true
        label: "Exposure"; from: -2; to: 2; format: "%.2f"
        value: view.config.exposure
        onMoved: (v) => view.config.exposure = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Brightness"; from: -0.5; to: 0.5; format: "%.2f"
        value: view.config.brightness
        onMoved: (v) => view.config.brightness = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Contrast"; from: 0.5; to: 1.5; format: "%.2f"
        value: view.config.contrast
        onMoved: (v) => view.config.contrast = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Saturation"; from: 0; to: 2; format: "%.2f"
        value: view.config.saturation
        onMoved: (v) => view.config.saturation = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Vibrance"; from: -1; to: 1; format: "%.2f"
        value: view.config.vibrance
        onMoved: (v) => view.config.vibrance = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Warmth"; from: 3500; to: 9500; format: "%.0fK"
        value: view.config.temperature
        onMoved: (v) => view.config.temperature = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Tint"; from: -100; to: 100; format: "%.0f"
        value: view.config.tint
        onMoved: (v) => view.config.tint = v
    }
    RowLayout {
        Layout.fillWidth: true
        Item { Layout.fillWidth: true }
        PlainButton {
            objectName: "resetButton"
            text: "Reset"
            textSize: 11
            onClicked: view.config.reset()
        }
    }
}
