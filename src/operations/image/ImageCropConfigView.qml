import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    property QtObject config
    // The input files as the configuration panel hands them (paths); the preview shows the first.
    property var inputs: []
    property var input: inputs.length > 0 ? inputs[0] : ""

    spacing: 10

    Row {
        Accessible.name: "Ratio"
        Repeater {
            model: root.config ? root.config.ratioLabels : []
            delegate: Button {
                text: modelData
                // The selection follows the configuration; a click only reports the choice.
                highlighted: root.config && root.config.ratio === index
                onClicked: root.config.ratio = index
            }
        }
    }
    CheckBox {
        text: "Smart — keep the subject in frame"
        font.pixelSize: 12
        checked: root.config ? root.config.smart : false
        onToggled: root.config.smart = checked
    }
}
