import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Speech

// The voice (with a spoken sample), the speaking rate and pitch, and the file format.
ColumnLayout {
    id: view
    required property TextToSpeechConfig config
    required property list<string> inputs

    spacing: 12

    function focusFirstField() {
        voicePicker.forceActiveFocus(Qt.TabFocusReason)
    }

    SpeechPreview {
        id: preview
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Label {
            text: "Voice"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
        ComboBox {
            id: voicePicker
            objectName: "voicePicker"
            Accessible.name: "Voice"
            Layout.fillWidth: true
            model: view.config.voiceOptions
            textRole: "label"
            valueRole: "value"
            currentIndex: indexOfValue(view.config.voiceIdentifier)
            onActivated: view.config.voiceIdentifier = currentValue
        }
        PlainButton {
            objectName: "previewButton"
            symbol: "play.circle.fill"
            symbolSize: 18
            tint: Theme.accent
            help: "Preview voice"
            Accessible.name: "Preview voice"
            enabled: preview.available
            onClicked: preview.play(view.config.voiceIdentifier, view.config.rate, view.config.pitch)
        }
    }

    AdjustSlider {
        Layout.fillWidth: true
        label: "Rate"; from: 0; to: 1; format: "%.2f"
        value: view.config.rate
        onMoved: (v) => view.config.rate = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Pitch"; from: 0.5; to: 2; format: "%.2f"
        value: view.config.pitch
        onMoved: (v) => view.config.pitch = v
    }

    RowLayout {
        spacing: 8
        Label {
            text: "Format"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 56
            Accessible.ignored: true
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
}
