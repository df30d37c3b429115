import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Documents
import Zintu.Ui

// "Convert to" and the encodings to choose from.
RowLayout {
    id: view
    required property EncodingConvertConfig config
    required property list<string> inputs
    spacing: 8

    function focusFirstField() { picker.forceActiveFocus(Qt.TabFocusReason) }

    Label {
        text: "Convert to"
        font.pixelSize: 12
    }
    Item { Layout.fillWidth: true }
    ComboBox {
        id: picker
        objectName: "encodingPicker"
        Accessible.name: "Encoding"
        Layout.maximumWidth: 220
        Layout.preferredWidth: 220
        model: view.config.targetNames
        currentIndex: view.config.targetNames.indexOf(view.config.targetName)
        onActivated: index => view.config.targetName = view.config.targetNames[index]
    }
}
