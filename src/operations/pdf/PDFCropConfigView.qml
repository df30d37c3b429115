import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf

// The four margins to trim, laid out around the page.
ColumnLayout {
    id: view
    required property PDFCropConfig config
    required property list<string> inputs
    spacing: 6

    MarginRow { config: view.config; edge: "top"; label: "Top"; Layout.alignment: Qt.AlignHCenter }
    RowLayout {
        spacing: 14
        Layout.alignment: Qt.AlignHCenter
        MarginRow { config: view.config; edge: "left"; label: "Left" }
        MarginRow { config: view.config; edge: "right"; label: "Right" }
    }
    MarginRow { config: view.config; edge: "bottom"; label: "Bottom"; Layout.alignment: Qt.AlignHCenter }
    Label {
        text: "Margins trimmed, as a percent of each edge."
        font.pointSize: 10
        opacity: 0.5
        Layout.alignment: Qt.AlignHCenter
    }
}
