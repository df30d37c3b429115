import QtQuick
import Zintu.Ui

// The keyboard focus of a control: a solid outline just outside it, in the focus colour. It is
// drawn only for focus that came from the keyboard, and it differs from selection (a tinted fill)
// so a focused row or segment never looks chosen. Every standard button and slider carries one.
Rectangle {
    id: ring
    // The control the ring belongs to; it shows while that control has keyboard focus.
    property Item control: parent
    property bool shown: control && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
    property real inset: -3
    // What the ring goes around: a slider's handle, which is what the arrow keys move and where
    // the eye looks, else the whole control.
    readonly property Item around: control && control.handle ? control.handle : control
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
