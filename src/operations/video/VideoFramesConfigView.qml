import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// Frames a second, and the picture format they are saved in.
ColumnLayout {
    id: view
    required property VideoFramesConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        rate.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Rate"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
        Slider {
            id: rate
            Layout.fillWidth: true
            from: 0.25
            to: 30
            stepSize: 0.25
            value: view.config.fps
            onMoved: view.config.fps = value
            Accessible.name: "Rate"
            Accessible.description: view.config.fpsText
            FocusRing {}
        }
        Label {
            text: view.config.fpsText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 60
            Accessible.ignored: true
        }
    }
    Row {
        Accessible.name: "Format"
        Repeater {
            model: view.config.formatOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.format === modelData.value
                onClicked: view.config.format = modelData.value
            }
        }
    }
}
