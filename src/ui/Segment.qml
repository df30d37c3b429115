import QtQuick
import QtQuick.Controls
import Zintu.Ui

// One choice of a segmented picker. The chosen segment is filled; keyboard focus is the outline
// ring around it, so a focused segment never looks chosen. The choice follows `selected`, which a
// view binds to its configuration; a click only reports it.
Button {
    id: segment
    property bool selected: false
    highlighted: selected
    Accessible.role: Accessible.RadioButton
    Accessible.checkable: true
    Accessible.checked: selected
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
    FocusRing { radius: 4 }
}
