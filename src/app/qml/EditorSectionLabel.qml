import QtQuick
import Zintu.App
import Zintu.Ui

// A section caption in the editor sheets, in capitals.
Text {
    property string title: ""
    text: title.toUpperCase()
    visible: title !== ""
    textFormat: Text.PlainText
    font.pixelSize: 10
    font.weight: Font.DemiBold
    font.letterSpacing: 0.6
    color: Theme.secondaryText
}
