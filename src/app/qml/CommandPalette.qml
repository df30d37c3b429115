import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The searchable list of every operation: type to filter, arrows to move, Return to run,
// Escape to close.
Rectangle {
    id: commandPalette
    objectName: "paletteSheet"
    required property CommandPaletteModel model
    signal closeRequested()

    radius: 14
    color: Theme.sheetColor
    border.width: 1
    border.color: Theme.cardBorder

    function focusSearch() { search.forceActiveFocus() }

    Connections {
        target: commandPalette.model
        function onSelectedIndexChanged() { list.positionViewAtIndex(commandPalette.model.selectedIndex, ListView.Center) }
    }
    Binding { target: commandPalette.model; property: "accentColor"; value: Theme.accentText.toString() }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        RowLayout {
            Layout.fillWidth: true
            Layout.leftMargin: 14
            Layout.rightMargin: 14
            Layout.topMargin: 14
            Layout.bottomMargin: 10
            spacing: 8
            Symbol { name: "magnifyingglass"; size: 13; weight: Font.Medium }
            TextField {
                id: search
                objectName: "paletteSearch"
                Layout.fillWidth: true
                placeholderText: "Search operations…"
                font.pixelSize: 15
                background: Item {}
                text: commandPalette.model.query
                onTextEdited: commandPalette.model.query = text
                Keys.onUpPressed: commandPalette.model.move(-1)
                Keys.onDownPressed: commandPalette.model.move(1)
                Keys.onReturnPressed: commandPalette.model.activate()
                Keys.onEnterPressed: commandPalette.model.activate()
                Keys.onEscapePressed: commandPalette.closeRequested()
            }
        }
        Rectangle { Layout.fillWidth: true; height: 1; color: Theme.divider }

        ListView {
            id: list
            objectName: "paletteList"
            cacheBuffer: 0  // rows only on screen: see FileListView.qml
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true
            spacing: 2
            topMargin: 8
            bottomMargin: 8
            leftMargin: 8
            rightMargin: 8
            model: commandPalette.model
            boundsBehavior: Flickable.StopAtBounds
            highlightFollowsCurrentItem: false
            ScrollBar.vertical: ScrollBar {}
            delegate: PaletteRow {
                width: list.width - 16
                isSelected: index === commandPalette.model.selectedIndex
                onChosen: commandPalette.model.activateRow(index)
            }

            Column {
                visible: list.count === 0
                anchors.horizontalCenter: parent.horizontalCenter
                y: 40
                spacing: 6
                Symbol { anchors.horizontalCenter: parent.horizontalCenter; name: "questionmark.circle"; size: 22; weight: Font.Light; color: Theme.tertiaryText }
                Text { text: "No matching operations"; font.pixelSize: 12; color: Theme.secondaryText }
            }
        }
    }
}
