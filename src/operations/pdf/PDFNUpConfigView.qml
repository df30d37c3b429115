import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// How many pages go on each sheet, or a booklet.
ColumnLayout {
    id: view
    required property PDFNUpConfig config
    required property list<string> inputs
    spacing: 8

    function focusFirstField() {
        if (modes.count > 0) modes.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    // Segmented picker: one segment per layout; the selection follows the configuration.
    Row {
        objectName: "layoutPicker"
        Accessible.name: "Layout"
        Repeater {
            id: modes
            model: view.config.modeLabels
            delegate: Segment {
                text: modelData
                selected: view.config.mode === index
                onClicked: view.config.mode = index
            }
        }
    }

    Label {
        objectName: "bookletNote"
        visible: view.config.mode === PDFNUpConfig.Mode.booklet
        text: "Pages reordered for double-sided printing + folding."
        font.pixelSize: 10
        opacity: 0.5
    }
}
