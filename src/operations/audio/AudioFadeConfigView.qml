import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// The lengths of the fade-in and the fade-out, up to half the first file's length.
ColumnLayout {
    id: view
    required property AudioFadeConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        fadeInSlider.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Fade in"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
        Slider {
            id: fadeInSlider
            Layout.fillWidth: true
            from: 0
            to: view.config.sliderMaximum
            value: view.config.fadeIn
            onMoved: view.config.fadeIn = value
            Accessible.name: "Fade in"
            Accessible.description: view.config.fadeInText
            FocusRing {}
        }
        Label {
            text: view.config.fadeInText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
    }
    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Fade out"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: 0
            to: view.config.sliderMaximum
            value: view.config.fadeOut
            onMoved: view.config.fadeOut = value
            Accessible.name: "Fade out"
            Accessible.description: view.config.fadeOutText
            FocusRing {}
        }
        Label {
            text: view.config.fadeOutText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
    }
}
