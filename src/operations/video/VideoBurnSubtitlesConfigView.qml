import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// The spoken language, from the installed speech models.
ColumnLayout {
    id: view
    required property VideoBurnSubtitlesConfig config
    required property list<string> inputs

    spacing: 8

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
            Accessible.name: "Language"
            Layout.fillWidth: true
            model: view.config.languageOptions
            textRole: "label"
            valueRole: "value"
            currentIndex: indexOfValue(view.config.localeIdentifier)
            onActivated: view.config.localeIdentifier = currentValue
        }
    }
    Label {
        text: "Transcribes on-device, then burns the captions into the video."
        font.pixelSize: 10
        color: Theme.tertiaryText
    }
}
