import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The audio format the sound is written in.
ColumnLayout {
    id: view
    required property VideoExtractAudioConfig config
    required property list<string> inputs

    spacing: 6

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
    Label {
        text: "Audio is extracted to M4A by default; choose WAV or FLAC for lossless."
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
