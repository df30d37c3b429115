import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Office
import Zintu.Ui

// Markdown or plain text.
ColumnLayout {
    id: view
    required property DOCXToTextConfig config
    required property list<string> inputs

    spacing: 4

    function focusFirstField() { markdownBox.forceActiveFocus(Qt.TabFocusReason) }

    CheckBox {
        id: markdownBox
        objectName: "markdownBox"
        text: "Markdown formatting"
        font.pixelSize: 12
        checked: view.config.markdown
        onToggled: view.config.markdown = checked
        FocusRing {}
    }
}
