import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The overlay movie, its corner and its size.
ColumnLayout {
    id: view
    required property VideoPiPConfig config
    required property list<string> inputs
    // Run waits for an overlay.
    readonly property bool readyToRun: view.config.overlayName.length > 0

    spacing: 10

    function focusFirstField() {
        chooseButton.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Button {
            id: chooseButton
            objectName: "chooseOverlay"
            text: "Choose Overlay…"
            onClicked: overlayPicker.openFile(view.Window.window, "Choose Overlay",
                                              ["Movies (*.mp4 *.mov *.m4v *.mkv *.webm *.avi)"])
            FocusRing {}
        }
        Label {
            text: view.config.overlayName.length > 0 ? view.config.overlayName : "No video chosen"
            font.pixelSize: 11
            opacity: 0.7
            elide: Text.ElideMiddle
            Layout.fillWidth: true
        }
    }
    Row {
        Accessible.name: "Corner"
        Repeater {
            model: view.config.cornerOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.corner === modelData.value
                onClicked: view.config.corner = modelData.value
            }
        }
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Size"; from: 0.15; to: 0.45; format: "%.2f"
        value: view.config.scale
        onMoved: (v) => view.config.scale = v
    }
    FilePicker {
        id: overlayPicker
        objectName: "overlayPicker"
        onFileChosen: url => view.config.chooseOverlay(url)
    }
}
