import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// The peak level every file is scaled to.
ColumnLayout {
    id: view
    required property AudioNormalizeConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() {
        target.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Target"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
        Slider {
            id: target
            Layout.fillWidth: true
            from: -12
            to: 0
            value: view.config.targetDB
            onMoved: view.config.targetDB = value
            Accessible.name: "Target"
            Accessible.description: view.config.targetText
            FocusRing {}
        }
        Label {
            text: view.config.targetText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 64
            Accessible.ignored: true
        }
    }
    Label {
        text: "Peak normalisation (not LUFS loudness). 0 dB is the loudest before clipping."
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
