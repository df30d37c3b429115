import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// The crossfade at every join and the format of the merged file.
ColumnLayout {
    id: view
    required property AudioMergeConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        crossfadeSlider.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Crossfade"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 72
            Accessible.ignored: true
        }
        Slider {
            id: crossfadeSlider
            Layout.fillWidth: true
            from: 0
            to: 5
            value: view.config.crossfade
            onMoved: view.config.crossfade = value
            Accessible.name: "Crossfade"
            Accessible.description: view.config.crossfadeText
            FocusRing {}
        }
        Label {
            text: view.config.crossfadeText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
    }
    RowLayout {
        spacing: 8
        Label {
            text: "Format"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 72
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
