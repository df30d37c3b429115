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
    // Why a run would refuse this margin with its opposite one; empty when it would not.
    property string problem
    // The crop view gives every row the width of its widest label, so the fields line up.
    readonly property real labelImplicitWidth: caption.implicitWidth
    property real labelWidth: caption.implicitWidth
    readonly property alias field: field
    spacing: 6

    Label {
        id: caption
        text: row.label
        font.pixelSize: 11
        opacity: 0.7
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: row.labelWidth
        Layout.minimumWidth: implicitWidth
        Accessible.ignored: true
    }
    TextField {
        id: field
        objectName: row.edge + "Field"
        placeholderText: "0"
        font.pixelSize: 12
        Layout.preferredWidth: 54
        Accessible.name: row.label
        Accessible.description: row.problem
        // The margin is written as it is typed, whenever the text reads as a number, so Run
        // (button or Return, which never reaches the field) takes what the field shows. While the
        // field is being typed in it keeps the person's text; once left or entered, it shows the
        // margin as it will be used (text that is no number goes back to the margin).
        Binding on text {
            when: !field.activeFocus
            value: row.config.marginText(row.config[row.edge])
            restoreMode: Binding.RestoreNone
        }
        onTextEdited: row.config.setMarginText(row.edge, text)
        onEditingFinished: {
            row.config.setMarginText(row.edge, text)
            text = row.config.marginText(row.config[row.edge])
        }
    }
    Label {
        text: "%"
        font.pixelSize: 11
        opacity: 0.7
        Accessible.ignored: true
    }
}
