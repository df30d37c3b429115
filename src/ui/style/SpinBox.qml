import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Zintu.Ui

// Fusion's SpinBox with an edge that stands out from the surface below it.
Fusion.SpinBox {
    id: control
    Binding {
        target: control.background && control.background.border !== undefined ? control.background.border : null
        property: "color"
        value: Theme.controlBorder
        when: !control.activeFocus
    }
}
