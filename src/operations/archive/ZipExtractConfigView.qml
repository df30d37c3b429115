import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The password of an encrypted archive; plain archives need nothing.
ColumnLayout {
    id: root
    property QtObject config
    spacing: 4

    TextField {
        objectName: "passwordField"
        Layout.preferredWidth: 240
        echoMode: TextInput.Password
        placeholderText: "Password (only if encrypted)"
        font.pointSize: 12
        text: root.config ? root.config.password : ""
        onTextEdited: root.config.password = text
    }
}
