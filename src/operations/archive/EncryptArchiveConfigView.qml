import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Archive
import Zintu.Ui

// Password and format of the protected archive. Where the run would refuse the password, the
// rule shows under it from the start, so nobody learns it from a refused run; once something was
// typed or the field was left it turns into a warning.
ColumnLayout {
    id: view
    required property EncryptArchiveConfig config
    required property list<string> inputs

    spacing: 6

    function focusFirstField() { passwordField.forceActiveFocus(Qt.TabFocusReason) }

    TextField {
        id: passwordField
        objectName: "passwordField"
        property bool committed: false
        Layout.preferredWidth: 220
        echoMode: TextInput.Password
        placeholderText: "Password"
        Accessible.name: "Password"
        Accessible.description: passwordProblem.text
        font.pixelSize: 12
        text: view.config.password
        onTextEdited: {
            committed = true
            view.config.password = text
        }
        onEditingFinished: {
            committed = true
            view.config.password = text
        }
    }
    Label {
        id: passwordProblem
        objectName: "passwordProblem"
        visible: text !== ""
        text: view.config.passwordProblem
        color: passwordField.committed ? Theme.tint("warning") : Theme.secondaryText
        font.pixelSize: 10
        wrapMode: Text.Wrap
        Layout.preferredWidth: 260
    }

    // Segmented picker: one button per format; the selection follows the configuration.
    Row {
        objectName: "formatPicker"
        Accessible.name: "Format"
        width: 260
        Repeater {
            model: view.config.formatNames
            delegate: Segment {
                width: 260 / 2
                text: modelData
                selected: view.config.formatName === modelData
                onClicked: view.config.formatName = modelData
            }
        }
    }

    Label {
        objectName: "formatHelp"
        Layout.preferredWidth: 260
        wrapMode: Text.Wrap
        text: view.config.help
        font.pixelSize: 10
        opacity: 0.5
    }
}
