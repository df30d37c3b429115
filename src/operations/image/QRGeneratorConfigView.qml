import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image
import Zintu.Ui

// The text to encode (prefilled from the file), the error correction and the module size.
ColumnLayout {
    id: view
    required property QRGeneratorConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() { content.forceActiveFocus(Qt.TabFocusReason) }

    ColumnLayout {
        spacing: 4
        Layout.fillWidth: true
        Label {
            text: "Content"
            font.pixelSize: 12
            color: Theme.secondaryText
            Accessible.ignored: true
        }
        ScrollView {
            Layout.fillWidth: true
            Layout.preferredHeight: 70
            background: Rectangle {
                radius: 6
                color: "transparent"
                border.width: 1
                border.color: Theme.divider
            }
            TextArea {
                id: content
                objectName: "content"
                text: view.config.text
                font.family: "monospace"
                font.pixelSize: 12
                wrapMode: TextEdit.Wrap
                background: null
                onTextChanged: if (view.config.text !== text) view.config.text = text
                Accessible.name: "Content"
                // Tab leaves the editor, so the view works from the keyboard alone.
                Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason) }
                Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason) }
            }
        }
    }

    RowLayout {
        spacing: 14
        Layout.fillWidth: true
        Row {
            objectName: "correction"
            Accessible.name: "Error correction"
            Layout.preferredWidth: 150
            Repeater {
                model: ["L", "M", "Q", "H"]
                delegate: Segment {
                    text: modelData
                    width: 150 / 4
                    selected: view.config.correction === modelData
                    onClicked: view.config.correction = modelData
                    Accessible.name: "Error correction " + modelData
                }
            }
        }
        SpinBox {
            objectName: "scale"
            from: 2
            to: 40
            stepSize: 1
            value: view.config.scale
            onValueModified: view.config.scale = value
            textFromValue: function(value) { return "Scale " + value }
            valueFromText: function(text) { return parseInt(text.replace("Scale", "")) }
            font.pixelSize: 11
            Layout.preferredWidth: 130
            Accessible.name: "Scale " + view.config.scale
        }
        Item { Layout.fillWidth: true }
    }
}
