import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// Speed from 0.5× to 2× and pitch in whole semitones, each with its readout.
ColumnLayout {
    id: view
    required property AudioSpeedConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        speed.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Speed"
            font.pixelSize: 12
            color: Theme.secondaryText
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
        Slider {
            id: speed
            objectName: "speed"
            Layout.fillWidth: true
            from: 0.5
            to: 2
            stepSize: 0
            value: view.config.rate
            onMoved: view.config.rate = value
            Accessible.name: "Speed"
            Accessible.description: view.config.rateText
            FocusRing {}
        }
        Label {
            text: view.config.rateText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Pitch"
            font.pixelSize: 12
            color: Theme.secondaryText
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
        Slider {
            id: pitch
            objectName: "pitch"
            Layout.fillWidth: true
            from: -12
            to: 12
            stepSize: 1
            snapMode: Slider.SnapAlways
            value: view.config.pitch
            onMoved: view.config.pitch = value
            Accessible.name: "Pitch"
            Accessible.description: view.config.pitchText
            FocusRing {}
        }
        Label {
            text: view.config.pitchText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
    }

    Label {
        text: "Speed preserves pitch; pitch shifts in semitones without changing tempo."
        font.pixelSize: 10
        color: Theme.tertiaryText
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
