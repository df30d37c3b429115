import QtQuick
import QtQuick.Controls
import Zintu.App
import Zintu.Ui

// The operations that fit the listed files, as chips in one scrolling row. When the row is wider
// than the window its cut edge fades out behind an arrow that scrolls it, so it is plain that more
// chips follow. Every chip is a Tab stop, and a chip that takes focus scrolls into view.
Item {
    id: chips
    required property AppController controller
    implicitHeight: controller.suggestions.count > 0 ? row.height : note.height

    Flickable {
        id: row
        objectName: "suggestions"
        visible: chips.controller.suggestions.count > 0
        width: parent.width
        height: 34
        contentWidth: chipRow.width + 4
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        Accessible.role: Accessible.List
        Accessible.name: "Suggested operations"
        // Set while the row jumps back to its start for a new list, which is not a scroll.
        property bool jumping: false
        Behavior on contentX { enabled: !Motion.reduceMotion && !row.moving && !row.jumping; NumberAnimation { duration: Motion.duration(0.2); easing: Motion.spring } }

        // A new list of suggestions starts at its first chip, wherever the last list was scrolled.
        Connections {
            target: chips.controller.suggestions
            function onModelReset() {
                row.jumping = true
                row.contentX = 0
                row.jumping = false
            }
        }

        // One step of the arrows: most of a row's width, never past either end.
        function scrollBy(direction) {
            contentX = Math.max(0, Math.min(contentWidth - width, contentX + direction * width * 0.8))
        }
        // Clear of the faded edges, where the arrows sit.
        function reveal(item) { Reveal.into(row, item, 44) }

        Row {
            id: chipRow
            x: 2
            y: 2
            spacing: 8
            Repeater {
                model: chips.controller.suggestions
                delegate: AbstractButton {
                    id: chip
                    required property string operationId
                    required property string title
                    required property string glyph
                    height: 30
                    focusPolicy: Qt.TabFocus
                    leftPadding: 12; rightPadding: 12; topPadding: 7; bottomPadding: 7
                    hoverEnabled: true
                    Accessible.name: Words.runOperation(title)
                    onClicked: chips.controller.requestRun(operationId)
                    onActiveFocusChanged: if (activeFocus) row.reveal(chip)
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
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
                    FocusRing { inset: -2; radius: height / 2 }
                }
            }
        }
    }

    component EdgeArrow: AbstractButton {
        id: arrow
        property bool atStart: false
        focusPolicy: Qt.NoFocus
        width: 44
        height: row.height
        Accessible.name: atStart ? "Scroll suggestions back" : "More suggestions"
        background: Rectangle {
            gradient: Gradient {
                orientation: Gradient.Horizontal
                // Only the outer third fades: the chevron stands on solid colour, clear of any
                // chip's text that runs under it.
                GradientStop { position: 0; color: arrow.atStart ? Theme.windowColor : Qt.rgba(Theme.windowColor.r, Theme.windowColor.g, Theme.windowColor.b, 0) }
                GradientStop { position: arrow.atStart ? 0.65 : 0.35; color: Theme.windowColor }
                GradientStop { position: 1; color: arrow.atStart ? Qt.rgba(Theme.windowColor.r, Theme.windowColor.g, Theme.windowColor.b, 0) : Theme.windowColor }
            }
        }
        contentItem: Item {
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                x: arrow.atStart ? 4 : parent.width - width - 4
                name: arrow.atStart ? "chevron.left" : "chevron.right"
                size: 12
                weight: Font.DemiBold
                color: arrow.hovered ? Theme.text : Theme.secondaryText
            }
        }
    }
    EdgeArrow {
        objectName: "suggestionsBack"
        atStart: true
        visible: row.visible && !row.atXBeginning
        onClicked: row.scrollBy(-1)
    }
    EdgeArrow {
        objectName: "suggestionsMore"
        x: parent.width - width
        visible: row.visible && !row.atXEnd
        onClicked: row.scrollBy(1)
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
