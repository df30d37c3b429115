import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Zintu.Ui

// Fusion's RadioButton with an edge that stands out from the surface below it.
Fusion.RadioButton {
    id: control
    Binding {
        target: control.indicator && control.indicator.border !== undefined ? control.indicator.border : null
        property: "color"
        value: Theme.controlBorder
        when: !control.visualFocus
    }
}
