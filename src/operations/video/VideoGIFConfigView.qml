import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// GIF or APNG, its frame rate and its largest width.
ColumnLayout {
    id: view
    required property VideoGIFConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        formatButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Format"
        Repeater {
            id: formatButtons
            model: view.config.formatOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.format === modelData.value
                onClicked: view.config.format = modelData.value
            }
        }
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "FPS"; from: 5; to: 24; format: "%.0f"
        value: view.config.fps
        onMoved: (v) => view.config.fps = Math.round(v)
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Width"; from: 160; to: 800; format: "%.0fpx"
        value: view.config.width
        onMoved: (v) => view.config.width = Math.round(v / 20) * 20
    }
    Label {
        text: view.config.help
        font.pixelSize: 10
        opacity: 0.5
    }
}
