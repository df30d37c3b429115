import QtQuick
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// One operation in the palette: symbol, title with the matched characters, category badge.
Rectangle {
    id: row
    required property int index
    required property string operationId
    required property string title
    required property string highlightedTitle
    required property string glyph
    required property string category
    required property bool canHandle
    property bool isSelected: false
    signal chosen()

    implicitHeight: 34
    radius: 8
    color: isSelected ? Theme.selectionFill : "transparent"
    Behavior on color { ColorAnimation { duration: Motion.duration(0.12); easing: Motion.spring } }
    opacity: canHandle ? 1 : 0.55
    Accessible.role: Accessible.ListItem
    Accessible.name: title
    Accessible.selected: isSelected

    MouseArea {
        anchors.fill: parent
        onClicked: row.chosen()
    }

    RowLayout {
        anchors.fill: parent
        anchors.leftMargin: 10
        anchors.rightMargin: 10
        spacing: 12
        Symbol {
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
            glyph: row.glyph
            size: 14
            color: row.canHandle ? Theme.text : Theme.secondaryText
        }
        Text {
            Layout.fillWidth: true
            text: row.highlightedTitle
            textFormat: Text.StyledText
            elide: Text.ElideRight
            maximumLineCount: 1
            font.pixelSize: 13
            color: Theme.text
        }
        Rectangle {
            implicitWidth: badge.implicitWidth + 12
            implicitHeight: badge.implicitHeight + 6
            radius: 4
            color: Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.10)
            Text {
                id: badge
                anchors.centerIn: parent
                text: row.category
                font.pixelSize: 9
                font.weight: Font.DemiBold
                font.letterSpacing: 0.8
                color: Theme.secondaryText
            }
        }
    }
}
