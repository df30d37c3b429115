import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The speed factor; the sound keeps its pitch.
ColumnLayout {
    id: view
    required property VideoSpeedConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() {
        rateSlider.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Speed"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
        Slider {
            id: rateSlider
            Layout.fillWidth: true
            from: 0.25
            to: 4.0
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
    Label {
        text: "Audio pitch is preserved."
        font.pixelSize: 10
        opacity: 0.5
    }
}
