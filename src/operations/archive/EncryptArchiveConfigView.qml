import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// Password and format of the protected archive. The password rule is checked when the run starts.
ColumnLayout {
    id: root
    property QtObject config
    spacing: 6

    TextField {
        objectName: "passwordField"
        Layout.preferredWidth: 220
        echoMode: TextInput.Password
        placeholderText: "Password"
        Accessible.name: "Password"
        font.pointSize: 12
        text: root.config ? root.config.password : ""
        onTextEdited: root.config.password = text
    }

    // Segmented picker: one button per format; the selection follows the configuration.
    Row {
        objectName: "formatPicker"
        Accessible.name: "Format"
        width: 260
        Repeater {
            model: root.config ? root.config.formatNames : []
            delegate: Button {
                width: 260 / 2
                text: modelData
                checkable: true
                checked: root.config && root.config.formatName === modelData
                onClicked: root.config.formatName = modelData
            }
        }
    }

    Label {
        objectName: "formatHelp"
        Layout.preferredWidth: 260
        wrapMode: Text.Wrap
        text: root.config ? root.config.help : ""
        font.pointSize: 10
        opacity: 0.5
    }
}
