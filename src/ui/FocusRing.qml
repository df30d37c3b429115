import QtQuick
import Zintu.Ui

// The keyboard focus of a control: a solid outline just outside it, in the focus colour. It is
// drawn only for focus that came from the keyboard, and it differs from selection (a tinted fill)
// so a focused row or segment never looks chosen.
Rectangle {
    id: ring
    // The control the ring belongs to; it shows while that control has keyboard focus.
    property Item control: parent
    property bool shown: control && (control.visualFocus !== undefined ? control.visualFocus : control.activeFocus)
    property real inset: -3

    objectName: "focusRing"
    anchors.fill: control
    anchors.margins: inset
    radius: control && control.background && control.background.radius !== undefined
            ? control.background.radius - inset : 6
    color: "transparent"
    border.width: 2
    border.color: Theme.focusRing
    visible: shown
    z: 100
}
