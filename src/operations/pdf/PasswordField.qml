import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// The masked password entry that protect and unlock share, and under it, once something was
// typed or the field was left, why a run would refuse the password.
ColumnLayout {
    id: field
    required property PDFPasswordConfig config
    required property string prompt
    readonly property alias input: input
    spacing: 4

    TextField {
        id: input
        objectName: "passwordField"
        // Set once the person typed here or left the field: an untouched field is not faulted.
        property bool committed: false
        Layout.fillWidth: true
        echoMode: TextInput.Password
        placeholderText: field.prompt
        font.pixelSize: 12
        Accessible.name: field.prompt
        Accessible.description: problem.text
        text: field.config.password
        onTextEdited: {
            committed = true
            field.config.password = text
        }
        onEditingFinished: {
            committed = true
            field.config.password = text
        }
    }
    Label {
        id: problem
        objectName: "passwordProblem"
        visible: text !== ""
        text: input.committed ? field.config.problem : ""
        color: Theme.tint("warning")
        font.pixelSize: 10
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}
