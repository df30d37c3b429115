import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf

// One margin of the crop view: its label, a number field and the percent sign.
RowLayout {
    id: row
    required property PDFCropConfig config
    required property string edge
    required property string label
    spacing: 6

    Label {
        text: row.label
        font.pointSize: 11
        opacity: 0.7
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 42
    }
    TextField {
        objectName: row.edge + "Field"
        placeholderText: "0"
        font.pointSize: 12
        Layout.preferredWidth: 54
        text: row.config.marginText(row.config[row.edge])
        onEditingFinished: row.config.setMarginText(row.edge, text)
    }
    Label {
        text: "%"
        font.pointSize: 11
        opacity: 0.7
    }
}
