import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// How many times the clip plays.
RowLayout {
    id: view
    required property VideoLoopConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        repeatBox.forceActiveFocus(Qt.TabFocusReason)
    }

    Label {
        text: "Repeat"
        font.pixelSize: 12
        opacity: 0.7
    }
    SpinBox {
        id: repeatBox
        Accessible.name: "Repeat"
        from: 2
        to: 20
        stepSize: 1
        value: Math.max(2, Math.min(20, Math.trunc(view.config.count)))
        textFromValue: (v) => v + "×"
        valueFromText: (t) => parseInt(t)
        onValueModified: view.config.count = value
    }
}
