import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Image

// The aspect ratio and whether the crop follows the subject.
ColumnLayout {
    id: view
    required property ImageCropConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        if (ratioButtons.count > 0) ratioButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Ratio"
        Repeater {
            id: ratioButtons
            model: view.config.ratioLabels
            delegate: Segment {
                text: modelData
                selected: view.config.ratio === index
                onClicked: view.config.ratio = index
            }
        }
    }
    CheckBox {
        text: "Smart — keep the subject in frame"
        font.pixelSize: 12
        checked: view.config.smart
        onToggled: view.config.smart = checked
        FocusRing {}
    }
}
