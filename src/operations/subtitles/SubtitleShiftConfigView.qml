import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Subtitles
import Zintu.Ui

// The offset in tenths of a second, −30 s to +30 s.
ColumnLayout {
    id: view
    required property SubtitleShiftConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        offset.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Offset"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 52
            Accessible.ignored: true
        }
        Slider {
            id: offset
            objectName: "offset"
            Layout.fillWidth: true
            from: -30
            to: 30
            stepSize: 0.1
            snapMode: Slider.SnapAlways
            value: view.config.offset
            onMoved: view.config.offset = Math.round(value * 10) / 10
            Accessible.name: "Offset"
            Accessible.description: view.config.offsetText
            FocusRing {}
        }
        Label {
            text: view.config.offsetText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
    }
}
