import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The longest side a movie is scaled down to.
ColumnLayout {
    id: view
    required property VideoResolutionConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        firstButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Resolution"
        Repeater {
            id: firstButtons
            model: view.config.presetOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.preset === modelData.value
                onClicked: view.config.preset = modelData.value
            }
        }
    }
}
