import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// Down to mono, left and right exchanged, or two channels.
ColumnLayout {
    id: view
    required property AudioChannelsConfig config
    required property list<string> inputs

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
}
