import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.PdfImaging
import Zintu.Ui

// The resolution the pages are rendered at before they are straightened.
ColumnLayout {
    id: view
    required property PDFDeskewConfig config
    required property list<string> inputs
    spacing: 8

    function focusFirstField() { dpiSlider.forceActiveFocus(Qt.TabFocusReason) }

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
            id: dpiSlider
            objectName: "dpiSlider"
            Layout.fillWidth: true
            from: 100
            to: 400
            stepSize: 10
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
        text: "Detects the page edges and straightens them. Deskewed pages become images."
        font.pixelSize: 10
        opacity: 0.5
        wrapMode: Text.WordWrap
        Layout.fillWidth: true
    }
}
