import QtQuick
import Zintu.Ui

// The keyboard focus of a control: a solid outline just outside it, in the focus colour. It is
// drawn for focus that came from the keyboard and for focus the program gave (the answer a
// question offers first, Stop while an answer comes), where the next key goes just the same; not
// for focus a click gave, nor focus handed back as a popup closed. It differs from selection (a
// tinted fill) so a focused row or segment never looks chosen. Every standard button and slider
// carries one.
Rectangle {
    id: ring
    // The control the ring belongs to; it shows while that control has that focus.
    property Item control: parent
    property bool shown: {
        if (!control || !control.activeFocus) return false
        if (control.focusReason === undefined)
            return control.visualFocus !== undefined ? control.visualFocus : true
        switch (control.focusReason) {
        case Qt.TabFocusReason:
        case Qt.BacktabFocusReason:
        case Qt.ShortcutFocusReason:
        case Qt.OtherFocusReason:
            return true
        default:
            return false
        }
    }
    property real inset: -3
    // What the ring goes around: a slider's handle, which is what the arrow keys move and where
    // the eye looks, else the whole control; a text area without a frame of its own names the
    // frame it sits in.
    property Item around: control && control.handle ? control.handle : control
    readonly property Item shape: around === control && control ? (control.background || null) : around

    objectName: "focusRing"
    anchors.fill: around
    anchors.margins: inset
    radius: shape && shape.radius !== undefined ? shape.radius - inset : 6
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
    z: 100
}
