import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Archive

// The password of an encrypted archive; plain archives need nothing.
ColumnLayout {
    id: view
    required property ZipExtractConfig config
    required property list<string> inputs

    spacing: 4

    function focusFirstField() { passwordField.forceActiveFocus(Qt.TabFocusReason) }

    TextField {
        id: passwordField
        objectName: "passwordField"
        Layout.preferredWidth: 240
        echoMode: TextInput.Password
        placeholderText: "Password (only if encrypted)"
        Accessible.name: "Password"
        font.pixelSize: 12
        text: view.config.password
        onTextEdited: view.config.password = text
        onEditingFinished: view.config.password = text
    }
}
