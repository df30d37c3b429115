import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Utilities
import Zintu.Ui

// The pattern, the first number and the zero fill, with the new names as they will come out.
ColumnLayout {
    id: view
    required property BatchRenameConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        pattern.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Label {
            text: "Pattern"
            font.pixelSize: 12
            color: Theme.secondaryText
            Layout.preferredWidth: 64
            Accessible.ignored: true
        }
        TextField {
            id: pattern
            objectName: "pattern"
            Layout.fillWidth: true
            placeholderText: "{name}"
            font.pixelSize: 12
            text: view.config.templateText
            onTextEdited: view.config.templateText = text
            Accessible.name: "Pattern"
        }
    }
    RowLayout {
        spacing: 14
        Layout.fillWidth: true
        Label {
            text: "Tokens: {name} {n}"
            font.pixelSize: 11
            color: Theme.tertiaryText
        }
        Item { Layout.fillWidth: true }
        // Steppers labelled with their value, as "Start 1" and "Pad 2".
        SpinBox {
            objectName: "start"
            from: 0
            to: 100000
            stepSize: 1
            value: view.config.start
            onValueModified: view.config.start = value
            textFromValue: function(value) { return "Start " + value }
            font.pixelSize: 11
            Layout.preferredWidth: 150
            Accessible.name: "Start " + view.config.start
        }
        SpinBox {
            objectName: "padding"
            from: 0
            to: 8
            stepSize: 1
            value: view.config.padding
            onValueModified: view.config.padding = value
            textFromValue: function(value) { return "Pad " + value }
            font.pixelSize: 11
            Layout.preferredWidth: 120
            Accessible.name: "Pad " + view.config.padding
        }
    }
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 1
        color: Theme.divider
    }
    ScrollView {
        objectName: "preview"
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(132, rows.implicitHeight)
        ScrollBar.vertical.policy: ScrollBar.AlwaysOn
        clip: true
        Column {
            id: rows
            width: view.width - 16
            spacing: 3
            Repeater {
                model: view.config.preview
                delegate: RowLayout {
                    width: rows.width
                    spacing: 6
                    Label {
                        text: modelData.from
                        font.pixelSize: 11
                        font.family: "monospace"
                        color: Theme.secondaryText
                        elide: Text.ElideMiddle
                        Layout.maximumWidth: rows.width / 2 - 10
                    }
                    Symbol {
                        name: "arrow.right"
                        size: 9
                        color: Theme.tertiaryText
                    }
                    Label {
                        objectName: "newName"
                        text: modelData.to
                        font.pixelSize: 11
                        font.family: "monospace"
                        elide: Text.ElideMiddle
                        Layout.fillWidth: true
                    }
                }
            }
        }
    }
}
