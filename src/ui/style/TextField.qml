import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Zintu.Ui

// Fusion's TextField with an edge that stands out from the surface below it.
Fusion.TextField {
    id: control
    Binding {
        target: control.background && control.background.border !== undefined ? control.background.border : null
        property: "color"
        value: Theme.controlBorder
        when: !control.activeFocus
    }
}
