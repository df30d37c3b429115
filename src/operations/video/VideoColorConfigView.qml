import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// Brightness, contrast and saturation of every frame.
ColumnLayout {
    id: view
    required property VideoColorConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        brightnessRow.children[1].forceActiveFocus(Qt.TabFocusReason)
    }

    AdjustSlider {
        id: brightnessRow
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
}
