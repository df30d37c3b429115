import QtQuick
import Zintu.App
import Zintu.Ui

// The background of an editor sheet.
Rectangle {
    color: Motion.reduceTransparency ? Theme.windowColor
         : (Theme.dark ? Qt.rgba(0.15, 0.15, 0.16, 0.98) : Qt.rgba(0.98, 0.98, 0.98, 0.98))
}
