import QtQuick
import QtQuick.Controls
import Zintu.App
import Zintu.Ui

// The operations that fit the listed files, as chips in one scrolling row.
Item {
    id: chips
    required property AppController controller
    implicitHeight: controller.suggestions.count > 0 ? row.height : note.height

    ListView {
        id: row
        objectName: "suggestions"
        cacheBuffer: 0  // rows only on screen: see FileListView.qml
        visible: chips.controller.suggestions.count > 0
        width: parent.width
        height: 30
        orientation: ListView.Horizontal
        spacing: 8
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: chips.controller.suggestions
        Accessible.name: "Suggested operations"
        delegate: AbstractButton {
            id: chip
            required property string operationId
            required property string title
            required property string glyph
            height: 30
            leftPadding: 12; rightPadding: 12; topPadding: 7; bottomPadding: 7
            hoverEnabled: true
            Accessible.name: Words.runOperation(title)
            onClicked: chips.controller.requestRun(operationId)
            opacity: pressed ? 0.7 : 1
            contentItem: Row {
                spacing: 6
                Symbol { glyph: chip.glyph; size: 12; color: Theme.text; anchors.verticalCenter: parent.verticalCenter }
                Text {
                    text: chip.title
                    textFormat: Text.PlainText
                    font.pixelSize: 12
                    font.weight: Font.Medium
                    color: Theme.text
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
            background: Rectangle {
                radius: height / 2
                color: chip.hovered ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12) : Theme.regularMaterial
                border.width: 1
                border.color: Theme.cardBorder
            }
        }
    }

    Rectangle {
        id: note
        visible: chips.controller.suggestions.count === 0
        width: parent.width
        height: 34
        radius: 10
        color: Theme.thinMaterial
        border.width: 1
        border.color: Theme.cardBorder
        Row {
            anchors.left: parent.left
            anchors.leftMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: 6
            Symbol { name: "wand.and.stars"; size: 11; anchors.verticalCenter: parent.verticalCenter }
            Text { text: "No operations match these files"; font.pixelSize: 12; color: Theme.secondaryText; anchors.verticalCenter: parent.verticalCenter }
        }
    }
}
