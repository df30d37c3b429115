import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image
import Zintu.Ui

// The quality, and for PNG and TIFF inputs whether they become JPEGs.
ColumnLayout {
    id: view
    required property ImageCompressConfig config
    required property list<string> inputs
    readonly property bool showLosslessToggle: view.config.offersLosslessToggle(view.inputs)

    spacing: 10

    function focusFirstField() { qualitySlider.forceActiveFocus(Qt.TabFocusReason) }

    RowLayout {
        objectName: "qualityRow"
        spacing: 10
        Layout.fillWidth: true

        Label {
            text: "Quality"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        Slider {
            id: qualitySlider
            Layout.fillWidth: true
            from: 0.2
            to: 0.95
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

    CheckBox {
        objectName: "losslessToggle"
        visible: view.showLosslessToggle
        text: "Re-encode PNG / TIFF as JPEG for real savings"
        font.pixelSize: 12
        checked: view.config.losslessToJPEG
        onToggled: view.config.losslessToJPEG = checked
        FocusRing {}
    }

    Label {
        Layout.fillWidth: true
        wrapMode: Text.WordWrap
        text: "The encoders here trail specialist tools (mozjpeg / pngquant) by ~10–15%. Strong on privacy, speed, and batch."
        font.pixelSize: 10
        opacity: 0.45
    }
}
