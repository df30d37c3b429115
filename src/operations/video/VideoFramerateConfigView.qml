import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The frame rate written: frames are dropped or repeated, never invented.
ColumnLayout {
    id: view
    required property VideoFramerateConfig config
    required property list<string> inputs

    spacing: 6

    function focusFirstField() {
        fpsButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "FPS"
        Repeater {
            id: fpsButtons
            model: view.config.fpsOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.fps === modelData.value
                onClicked: view.config.fps = modelData.value
            }
        }
    }
    Label {
        text: "Downsampling is clean; upsampling duplicates frames (no motion interpolation)."
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
