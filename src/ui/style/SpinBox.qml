import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Zintu.Ui

// Fusion's SpinBox with an edge that stands out from the surface below it, and the focus ring
// every control the keyboard reaches shows.
Fusion.SpinBox {
    id: control
    FocusRing {}
    Binding {
        target: control.background && control.background.border !== undefined ? control.background.border : null
        property: "color"
        value: Theme.controlBorder
        when: !control.activeFocus
    }
}
