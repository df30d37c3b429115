import QtQuick
import QtQuick.Layouts
import Zintu.Pdf

// The password the document opens with now.
ColumnLayout {
    id: view
    required property PDFPasswordConfig config
    required property list<string> inputs

    function focusFirstField() { password.input.forceActiveFocus(Qt.TabFocusReason) }

    PasswordField {
        id: password
        Layout.fillWidth: true
        config: view.config
        prompt: "Current password"
    }
}
