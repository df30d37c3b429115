import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Archive

// The password, asked only when an encrypted archive is among the inputs.
ColumnLayout {
    id: view
    required property AppleArchiveExtractConfig config
    required property list<string> inputs
    readonly property bool needsPassword: view.config.needsPassword(view.inputs)

    spacing: 4

    // Without a password to type, the note takes the focus, so that it is read out.
    function focusFirstField() {
        if (view.needsPassword) passwordField.forceActiveFocus(Qt.TabFocusReason)
        else note.forceActiveFocus(Qt.TabFocusReason)
    }

    TextField {
        id: passwordField
        objectName: "passwordField"
        visible: view.needsPassword
        Layout.preferredWidth: 220
        echoMode: TextInput.Password
        placeholderText: "Password"
        Accessible.name: "Password"
        font.pixelSize: 12
        text: view.config.password
        onTextEdited: view.config.password = text
        onEditingFinished: view.config.password = text
    }
    Label {
        id: note
        objectName: "noPasswordNote"
        visible: !view.needsPassword
        // Not bound to `visible`: the note may hold focus when the whole list hides, and Qt
        // refuses to drop the Tab stop of the item that has focus.
        activeFocusOnTab: !view.needsPassword
        Accessible.name: text
        text: "Native Apple Archive — no password needed."
        font.pixelSize: 11
        opacity: 0.6
    }
}
