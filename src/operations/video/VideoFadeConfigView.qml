import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The lengths of the fade from black and of the fade to black.
ColumnLayout {
    id: view
    required property VideoFadeConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() {
        fadeInRow.children[1].forceActiveFocus(Qt.TabFocusReason)
    }

    AdjustSlider {
        id: fadeInRow
        Layout.fillWidth: true
        label: "Fade in"; from: 0; to: 5; format: "%.1fs"
        value: view.config.fadeIn
        onMoved: (v) => view.config.fadeIn = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Fade out"; from: 0; to: 5; format: "%.1fs"
        value: view.config.fadeOut
        onMoved: (v) => view.config.fadeOut = v
    }
}
