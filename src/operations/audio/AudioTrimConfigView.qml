import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// The start and end of the part kept, and how long it is.
ColumnLayout {
    id: view
    required property AudioTrimConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        startSlider.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Start"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
        Slider {
            id: startSlider
            Layout.fillWidth: true
            from: 0
            to: Math.max(view.config.end, 0.01)
            value: view.config.start
            onMoved: view.config.start = value
            Accessible.name: "Start"
            Accessible.description: view.config.startText
            FocusRing {}
        }
        Label {
            text: view.config.startText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
    }
    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "End"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: Math.min(view.config.duration, view.config.start)
            to: Math.max(view.config.duration, 0.01)
            value: view.config.end
            onMoved: view.config.end = value
            Accessible.name: "End"
            Accessible.description: view.config.endText
            FocusRing {}
        }
        Label {
            text: view.config.endText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
    }
    Label {
        text: view.config.caption
        font.pixelSize: 10
        opacity: 0.5
    }
}
