import QtQuick
import QtQuick.Controls.Fusion as Fusion
import Zintu.Ui

// Fusion's ComboBox with an edge that stands out from the surface below it, and the focus ring
// every control the keyboard reaches shows.
Fusion.ComboBox {
    id: control
    FocusRing {}
    Binding {
        target: control.background && control.background.border !== undefined ? control.background.border : null
        property: "color"
        value: Theme.controlBorder
        when: !control.activeFocus
    }

    // A key's release opens the list only after its press here. Where the desktop makes Return a
    // key that presses buttons (the GTK theme), the Return that chose an operation in the palette
    // is released on the panel's first field and would open its list, taking the next Return.
    property int keyPressedHere: 0
    Keys.onPressed: (event) => {
        if (!event.isAutoRepeat) control.keyPressedHere = event.key
        event.accepted = false
    }
    Keys.onReleased: (event) => {
        const pressedHere = event.isAutoRepeat || control.keyPressedHere === event.key
        if (!event.isAutoRepeat) control.keyPressedHere = 0
        event.accepted = !pressedHere
    }
    onActiveFocusChanged: keyPressedHere = 0
}
