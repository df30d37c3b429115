import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Audio

// One segmented picker of the five effects.
ColumnLayout {
    id: view
    required property AudioVoiceEffectsConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        if (effectButtons.count > 0) effectButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Effect"
        Accessible.role: Accessible.RadioButton
        Repeater {
            id: effectButtons
            model: view.config.effectOptions
            delegate: Segment {
                objectName: "effect-" + modelData
                text: modelData
                selected: view.config.effect === modelData
                onClicked: view.config.effect = modelData
            }
        }
    }
}
