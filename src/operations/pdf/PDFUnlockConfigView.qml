import QtQuick
import QtQuick.Layouts
import Zintu.Pdf

// The password the document opens with now.
ColumnLayout {
    id: view
    required property PDFPasswordConfig config
    required property list<string> inputs

    PasswordField {
        Layout.fillWidth: true
        config: view.config
        prompt: "Current password"
    }
}
