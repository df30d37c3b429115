import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    property QtObject config
    property url input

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
