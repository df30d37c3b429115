import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf

// The masked password entry that protect and unlock share.
RowLayout {
    id: field
    required property PDFPasswordConfig config
    required property string prompt
    spacing: 8

    TextField {
        objectName: "passwordField"
        Layout.fillWidth: true
        echoMode: TextInput.Password
        placeholderText: field.prompt
        font.pointSize: 12
        text: field.config.password
        onTextEdited: field.config.password = text
    }
}
