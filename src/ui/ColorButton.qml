import QtQuick
import QtQuick.Controls
import Zintu.Ui

// A colour choice: a standard button holding a swatch of the colour and its name, so it reads as
// a button on any panel whatever the colour, white on white included.
Button {
    id: button
    property color swatchColor: "white"
    font.pixelSize: 12
    leftPadding: 8
    rightPadding: 10
    Accessible.name: text
    contentItem: Row {
        spacing: 6
        Rectangle {
            objectName: "swatch"
            anchors.verticalCenter: parent.verticalCenter
            width: 16
            height: 16
            radius: 3
            color: button.swatchColor
            border.width: 1
            border.color: Theme.controlBorder
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: button.text
            textFormat: Text.PlainText
            font: button.font
            color: button.enabled ? Theme.text : Theme.tertiaryText
        }
    }
    FocusRing {}
}
