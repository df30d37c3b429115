import QtQuick
import QtQuick.Layouts
import Zintu.Pdf

// The password the protected copy will open with.
ColumnLayout {
    id: view
    required property PDFPasswordConfig config
    required property list<string> inputs

    PasswordField {
        Layout.fillWidth: true
        config: view.config
        prompt: "New password"
    }
}
