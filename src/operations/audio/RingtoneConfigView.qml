import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// Where the 30 seconds of the ringtone start.
ColumnLayout {
    id: view
    required property RingtoneConfig config
    required property list<string> inputs

    spacing: 8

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
            to: Math.max(view.config.duration, 0.01)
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
            Layout.preferredWidth: 48
            Accessible.ignored: true
        }
    }
    Label {
        text: "Exports the 30 s starting here as an .m4r ringtone."
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
