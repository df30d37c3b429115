import QtQuick
import QtQuick.Layouts
import Zintu.Pdf

// The password the protected copy will open with.
ColumnLayout {
    id: view
    required property PDFPasswordConfig config
    required property list<string> inputs

    function focusFirstField() { password.input.forceActiveFocus(Qt.TabFocusReason) }

    PasswordField {
        id: password
        Layout.fillWidth: true
        config: view.config
        prompt: "New password"
    }
}
