import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Speech

// The spoken language, from the installed speech models, and the output format.
ColumnLayout {
    id: view
    required property TranscribeConfig config
    required property list<string> inputs

    spacing: 12

    function focusFirstField() {
        languagePicker.forceActiveFocus(Qt.TabFocusReason)
    }

    Component.onCompleted: view.config.adoptInstalledLanguage()

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        Label {
            text: "Language"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 64
            Accessible.ignored: true
        }
        ComboBox {
            id: languagePicker
            objectName: "languagePicker"
            Accessible.name: "Language"
            Layout.fillWidth: true
            model: view.config.languageOptions
            textRole: "label"
            valueRole: "value"
            currentIndex: indexOfValue(view.config.localeIdentifier)
            onActivated: view.config.localeIdentifier = currentValue
        }
    }

    RowLayout {
        spacing: 8
        Label {
            text: "Output"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 64
            Accessible.ignored: true
        }
        Row {
            Accessible.name: "Output"
            Repeater {
                model: view.config.formatOptions
                delegate: Segment {
                    text: modelData.label
                    selected: view.config.format === modelData.value
                    onClicked: view.config.format = modelData.value
                }
            }
        }
    }

    RowLayout {
        spacing: 6
        Symbol {
            name: "lock.shield"
            size: 10
            color: Theme.tertiaryText
        }
        Label {
            objectName: "note"
            text: "On-device · runs fully offline."
            font.pixelSize: 10
            color: Theme.tertiaryText
        }
    }
}
