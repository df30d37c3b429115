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
        Accessible.name: "Rotation"
        Repeater {
            model: root.config ? root.config.rotationLabels : []
            delegate: Button {
                text: modelData
                // The selection follows the configuration; a click only reports the choice.
                highlighted: root.config && root.config.rotation === index
                onClicked: root.config.rotation = index
            }
        }
    }
    Row {
        Accessible.name: "Flip"
        Repeater {
            model: root.config ? root.config.flipLabels : []
            delegate: Button {
                text: modelData
                // The selection follows the configuration; a click only reports the choice.
                highlighted: root.config && root.config.flip === index
                onClicked: root.config.flip = index
            }
        }
    }
}
