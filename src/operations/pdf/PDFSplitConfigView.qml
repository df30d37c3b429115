import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf

// The page count, the split mode, and the setting of that mode.
ColumnLayout {
    id: view
    required property PDFSplitConfig config
    required property list<string> inputs
    spacing: 10

    Label {
        objectName: "pageCountLabel"
        visible: view.config.pageCount >= 1
        text: view.config.pageCountText
        font.pointSize: 11
        opacity: 0.7
    }

    TabBar {
        objectName: "modePicker"
        Accessible.name: "Split mode"
        currentIndex: view.config.mode
        onCurrentIndexChanged: view.config.mode = currentIndex
        Repeater {
            model: view.config.modeLabels
            TabButton { text: modelData; width: implicitWidth }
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
        }
        Label {
            text: view.config.perFileLabel(view.config.pagesPerChunk)
            font.pointSize: 12
        }
    }

    TextField {
        objectName: "rangeText"
        visible: view.config.mode === PDFSplitConfig.Mode.ranges
        Layout.fillWidth: true
        placeholderText: "e.g. 1-3, 5, 8-10"
        font.pointSize: 12
        text: view.config.rangeText
        onTextEdited: view.config.rangeText = text
    }
}
