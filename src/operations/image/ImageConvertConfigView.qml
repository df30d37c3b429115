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

    // Segmented format picker: one button per format this machine can write.
    Row {
        id: formats
        Accessible.name: "Format"
        Repeater {
            model: root.config ? root.config.formatOptions : []
            delegate: Button {
                text: modelData.label
                // The selection follows the configuration; a click only reports the choice.
                highlighted: root.config && root.config.targetFormat === modelData.value
                onClicked: root.config.targetFormat = modelData.value
            }
        }
    }

    RowLayout {
        id: qualityRow
        objectName: "qualityRow"
        visible: root.config ? root.config.showsQuality : false
        spacing: 10
        Layout.fillWidth: true

        Label {
            text: "Quality"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: 0.3
            to: 1.0
            value: root.config ? root.config.quality : 0.85
            onMoved: root.config.quality = value
            Accessible.name: "Quality"
            Accessible.description: root.config ? root.config.qualityText : ""
        }
        Label {
            text: root.config ? root.config.qualityText : ""
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 36
            Accessible.ignored: true
        }
    }
}
