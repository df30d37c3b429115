import QtQuick
import Zintu.Ui

// A system symbol drawn with the icon font.
Text {
    property string name: ""
    property string glyph: IconCatalog.glyph(name)
    property real size: 14
    property int weight: Font.Normal

    text: glyph
    font.family: IconCatalog.fontFamily
    font.pixelSize: Math.round(size * 1.2)
    font.weight: weight
    color: Theme.secondaryText
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    Accessible.ignored: true
}
