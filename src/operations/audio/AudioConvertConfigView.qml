import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// The output format, the sample rate and, for M4A, the AAC bit rate.
ColumnLayout {
    id: view
    required property AudioConvertConfig config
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

    RowLayout {
        spacing: 8
        Label {
            text: "Rate"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 52
        }
        Row {
            Accessible.name: "Rate"
            Repeater {
                model: view.config.rateOptions
                delegate: Segment {
                    text: modelData.label
                    selected: view.config.rate === modelData.value
                    onClicked: view.config.rate = modelData.value
                }
            }
        }
    }

    RowLayout {
        objectName: "bitRateRow"
        visible: view.config.showsBitRate
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Bitrate"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: 64
            to: 320
            stepSize: 32
            snapMode: Slider.SnapAlways
            value: view.config.bitRateKbps
            onMoved: view.config.bitRateKbps = value
            Accessible.name: "Bitrate"
            Accessible.description: view.config.bitRateText
            FocusRing {}
        }
        Label {
            text: view.config.bitRateText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 70
            Accessible.ignored: true
        }
    }
    Label {
        objectName: "formatHelp"
        visible: !view.config.showsBitRate
        text: "MP3 input is supported; output uses M4A — better quality at the same size."
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
