import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// Mute, or replace the sound with a chosen audio file.
ColumnLayout {
    id: view
    required property VideoAudioConfig config
    required property list<string> inputs
    // Replacing waits for the audio to replace with.
    readonly property bool readyToRun: view.config.mode !== "Replace" || view.config.replacementName.length > 0

    spacing: 10

    function focusFirstField() {
        modeButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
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
    RowLayout {
        visible: view.config.mode === "Replace"
        spacing: 8
        Layout.fillWidth: true
        Button {
            objectName: "chooseAudio"
            text: "Choose Audio…"
            onClicked: audioPicker.openFile(view.Window.window, "Choose Audio",
                                            ["Audio files (*.m4a *.mp3 *.wav *.aiff *.aif *.flac *.caf *.aac *.ogg *.opus)"])
            FocusRing {}
        }
        Label {
            text: view.config.replacementName.length > 0 ? view.config.replacementName : "No file chosen"
            font.pixelSize: 11
            opacity: 0.7
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
    }
    FilePicker {
        id: audioPicker
        objectName: "audioPicker"
        onFileChosen: url => view.config.chooseReplacement(url)
    }
}
