import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// The page count, the split mode, and the setting of that mode.
ColumnLayout {
    id: view
    required property PDFSplitConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (modes.count > 0) modes.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Label {
        objectName: "pageCountLabel"
        visible: view.config.pageCount >= 1
        text: view.config.pageCountText
        font.pixelSize: 11
        opacity: 0.7
    }

    // Segmented picker: one segment per mode; the selection follows the configuration.
    Row {
        objectName: "modePicker"
        Accessible.name: "Split mode"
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

    RowLayout {
        visible: view.config.mode === PDFSplitConfig.Mode.everyN
        spacing: 8
        SpinBox {
            objectName: "pagesPerChunk"
            from: 1
            to: view.config.maxPagesPerChunk
            value: view.config.pagesPerChunk
            onValueModified: view.config.pagesPerChunk = value
            Accessible.name: view.config.perFileLabel(value)
        }
        Label {
            // The number is the spin box's own.
            text: view.config.pagesPerChunk === 1 ? "page per file" : "pages per file"
            font.pixelSize: 12
            Accessible.ignored: true
        }
    }

    ColumnLayout {
        visible: view.config.mode === PDFSplitConfig.Mode.ranges
        spacing: 4
        Layout.fillWidth: true
        TextField {
            id: rangeField
            objectName: "rangeText"
            // Set once the person typed here or left the field: an untouched field is not faulted.
            property bool committed: false
            Layout.fillWidth: true
            placeholderText: "e.g. 1-3, 5, 8-10"
            font.pixelSize: 12
            Accessible.name: "Page ranges"
            Accessible.description: rangeProblem.text
            text: view.config.rangeText
            onTextEdited: {
                committed = true
                view.config.rangeText = text
            }
            onEditingFinished: {
                committed = true
                view.config.rangeText = text
            }
        }
        Label {
            id: rangeProblem
            objectName: "rangeProblem"
            visible: text !== ""
            text: rangeField.committed ? view.config.rangeProblem : ""
            color: Theme.tint("warning")
            font.pixelSize: 10
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
    }
}
