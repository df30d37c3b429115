import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Archive

// Password and format of the protected archive. The password rule is checked when the run starts.
ColumnLayout {
    id: view
    required property EncryptArchiveConfig config
    required property list<string> inputs

    spacing: 6

    TextField {
        objectName: "passwordField"
        Layout.preferredWidth: 220
        echoMode: TextInput.Password
        placeholderText: "Password"
        Accessible.name: "Password"
        font.pointSize: 12
        text: view.config.password
        onTextEdited: view.config.password = text
    }

    // Segmented picker: one button per format; the selection follows the configuration.
    Row {
        objectName: "formatPicker"
        Accessible.name: "Format"
        width: 260
        Repeater {
            model: view.config.formatNames
            delegate: Button {
                width: 260 / 2
                text: modelData
                checkable: true
                checked: view.config.formatName === modelData
                onClicked: view.config.formatName = modelData
            }
        }
    }

    Label {
        objectName: "formatHelp"
        Layout.preferredWidth: 260
        wrapMode: Text.Wrap
        text: view.config.help
        font.pointSize: 10
        opacity: 0.5
    }
}
