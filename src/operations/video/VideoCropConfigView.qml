import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The aspect ratio the centred crop keeps.
ColumnLayout {
    id: view
    required property VideoCropConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        firstButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Ratio"
        Repeater {
            id: firstButtons
            model: view.config.ratioOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.ratio === modelData.value
                onClicked: view.config.ratio = modelData.value
            }
        }
    }
}
