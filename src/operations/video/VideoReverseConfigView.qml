import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// Backwards, or there and back.
ColumnLayout {
    id: view
    required property VideoReverseConfig config
    required property list<string> inputs

    spacing: 6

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
    Label {
        text: "Output is silent. Best for short clips."
        font.pixelSize: 10
        color: Theme.tertiaryText
    }
}
