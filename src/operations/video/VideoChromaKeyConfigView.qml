import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// What replaces the background behind the people.
ColumnLayout {
    id: view
    required property VideoChromaKeyConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() {
        backgroundButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Background"
        Repeater {
            id: backgroundButtons
            model: view.config.backgroundOptions
            delegate: Segment {
                text: modelData.label
                selected: view.config.background === modelData.value
                onClicked: view.config.background = modelData.value
            }
        }
    }
    Label {
        Layout.fillWidth: true
        text: "Keeps the people it finds and replaces the rest. Works best with a steady camera."
        font.pixelSize: 10
        opacity: 0.45
        wrapMode: Text.Wrap
    }
}
