import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The codec, then a bit rate or a quality.
ColumnLayout {
    id: view
    required property VideoCompressConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        codecButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Codec"
        Repeater {
            id: codecButtons
            model: view.config.codecOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.codec === modelData.value
                onClicked: view.config.codec = modelData.value
            }
        }
    }
    Row {
        Accessible.name: "Mode"
        Repeater {
            model: view.config.modeOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.mode === modelData.value
                onClicked: view.config.mode = modelData.value
            }
        }
    }
    RowLayout {
        visible: view.config.mode === "Bitrate"
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Bitrate"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: 0.5
            to: 20
            stepSize: 0.5
            snapMode: Slider.SnapAlways
            value: view.config.mbps
            onMoved: view.config.mbps = value
            Accessible.name: "Bitrate"
            Accessible.description: view.config.mbpsText
            FocusRing {}
        }
        Label {
            text: view.config.mbpsText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 72
            Accessible.ignored: true
        }
    }
    Label {
        visible: view.config.mode === "Bitrate"
        text: "Single-pass VBR (±15%). HEVC is ~40% smaller than H.264 at the same quality."
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
    RowLayout {
        visible: view.config.mode === "Quality"
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Quality"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: 0.2
            to: 0.95
            value: view.config.quality
            onMoved: view.config.quality = value
            Accessible.name: "Quality"
            Accessible.description: view.config.qualityText
            FocusRing {}
        }
        Label {
            text: view.config.qualityText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 36
            Accessible.ignored: true
        }
    }
}
