import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Image

// JPEG or TIFF, and for JPEG the quality.
ColumnLayout {
    id: view
    required property RAWConvertConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() { jpegSegment.forceActiveFocus(Qt.TabFocusReason) }

    Row {
        Accessible.name: "Format"
        Segment {
            id: jpegSegment
            text: "JPEG"
            selected: view.config.targetRaw === "JPEG"
            onClicked: view.config.targetRaw = "JPEG"
        }
        Segment {
            text: "TIFF"
            selected: view.config.targetRaw === "TIFF"
            onClicked: view.config.targetRaw = "TIFF"
        }
    }

    RowLayout {
        objectName: "qualityRow"
        visible: view.config.targetRaw === "JPEG"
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
