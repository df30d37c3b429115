import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Image

// The output format and, for lossy formats, the quality.
ColumnLayout {
    id: view
    required property ImageConvertConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        if (formatButtons.count > 0) formatButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    // Segmented format picker: one button per format this machine can write.
    Row {
        id: formats
        Accessible.name: "Format"
        Repeater {
            id: formatButtons
            model: view.config.formatOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.targetFormat === modelData.value
                onClicked: view.config.targetFormat = modelData.value
            }
        }
    }

    RowLayout {
        id: qualityRow
        objectName: "qualityRow"
        visible: view.config.showsQuality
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
            value: view.config.quality
            onMoved: view.config.quality = value
            Accessible.name: "Quality"
            Accessible.description: view.config.qualityText
            FocusRing {}
        }
        Label {
            text: view.config.qualityText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 36
            Accessible.ignored: true
        }
    }
}
