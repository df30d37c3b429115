import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.PdfImaging
import Zintu.Ui

// The image format of the pages and the resolution they are rendered at.
ColumnLayout {
    id: view
    required property PDFToImagesConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (formatButtons.count > 0) formatButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    // Segmented format picker: one button per format this machine can write.
    Row {
        Accessible.name: "Format"
        Repeater {
            id: formatButtons
            model: view.config.formatOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.format === modelData.value
                onClicked: view.config.format = modelData.value
            }
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Resolution"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        Slider {
            objectName: "dpiSlider"
            Layout.fillWidth: true
            from: 72
            to: 600
            stepSize: 6
            snapMode: Slider.SnapAlways
            value: view.config.dpi
            onMoved: view.config.dpi = value
            Accessible.name: "Resolution"
            Accessible.description: view.config.dpiText
            FocusRing {}
        }
        Label {
            text: view.config.dpiText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 64
            Accessible.ignored: true
        }
    }
}
