import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.PdfImaging
import Zintu.Ui

// The tone of the gray pages and the resolution they are rendered at.
ColumnLayout {
    id: view
    required property PDFGrayscaleConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() { modeButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason) }

    Row {
        Accessible.name: "Mode"
        Repeater {
            id: modeButtons
            model: view.config.modeLabels
            delegate: Segment {
                text: modelData
                selected: view.config.mode === modelData
                onClicked: view.config.mode = modelData
            }
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Resolution"
            font.pixelSize: 12
            opacity: 0.7
            Accessible.ignored: true
        }
        Slider {
            objectName: "dpiSlider"
            Layout.fillWidth: true
            from: 72
            to: 400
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

    Label {
        text: "Pages are rasterised, so text becomes part of the image."
        font.pixelSize: 10
        opacity: 0.5
    }
}
