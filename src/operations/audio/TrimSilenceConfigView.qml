import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// Trim the silent ends or split at pauses; how quiet is silent, and how long a pause must be.
ColumnLayout {
    id: view
    required property TrimSilenceConfig config
    required property list<string> inputs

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
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Threshold"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 76
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: -60
            to: -20
            value: view.config.thresholdDB
            onMoved: view.config.thresholdDB = value
            Accessible.name: "Threshold"
            Accessible.description: view.config.thresholdText
            FocusRing {}
        }
        Label {
            text: view.config.thresholdText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
    }
    RowLayout {
        objectName: "minGapRow"
        visible: view.config.showsMinSilence
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Min gap"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 76
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: 0.2
            to: 3.0
            value: view.config.minSilence
            onMoved: view.config.minSilence = value
            Accessible.name: "Min gap"
            Accessible.description: view.config.minSilenceText
            FocusRing {}
        }
        Label {
            text: view.config.minSilenceText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
    }
}
