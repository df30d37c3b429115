import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The files the last run made: double-click to open, drag out to copy, show in the file manager.
ColumnLayout {
    id: list
    required property AppController controller
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: list.controller.outputs.header
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 1.5
            color: Theme.tertiaryText
            Accessible.role: Accessible.Heading
        }
        Item { Layout.fillWidth: true }
        PlainButton {
            visible: list.controller.outputs.count >= 2
            text: Words.showAllInFolder
            textWeight: Font.Normal
            onClicked: list.controller.revealInFolder(list.controller.outputs.paths)
        }
    }

    GlassCard {
        Layout.fillWidth: true
        Layout.preferredHeight: Math.min(outputs.contentHeight, 220)
        cornerRadius: 12
        ListView {
            id: outputs
            objectName: "outputList"
            cacheBuffer: 0  // rows only on screen: see FileListView.qml
            anchors.fill: parent
            clip: true
            interactive: contentHeight > height
            boundsBehavior: Flickable.StopAtBounds
            model: list.controller.outputs
            ScrollBar.vertical: ScrollBar {}
            // By keyboard: arrows move, Return opens.
            activeFocusOnTab: true
            keyNavigationEnabled: true
            highlightFollowsCurrentItem: false
            Accessible.name: list.controller.outputs.header
            onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
            Keys.onReturnPressed: if (currentItem) list.controller.openFile(currentItem.path)
            Keys.onEnterPressed: if (currentItem) list.controller.openFile(currentItem.path)
            delegate: Item {
                id: row
                required property int index
                required property string name
                required property string path
                required property url url
                width: outputs.width
                height: 40

                Accessible.role: Accessible.ListItem
                Accessible.name: Words.outputFile(name)
                Accessible.description: "Drag to copy elsewhere"

                FocusRing {
                    control: row
                    shown: row.activeFocus
                    inset: 1
                    radius: 8
                }
                MouseArea {
                    id: area
                    anchors.fill: parent
                    hoverEnabled: true
                    onDoubleClicked: list.controller.openFile(row.path)
                    ToolTip.visible: containsMouse && !dragHandle.active
                    ToolTip.delay: 900
                    ToolTip.timeout: 5000
                    ToolTip.text: Words.doubleClickToOpen
                }
                // Dragging hands the file itself to the file manager or another application: its
                // own path, by its bytes (the model's url), which a copy keeps its name from.
                Item {
                    id: dragProxy
                    objectName: "outputDrag"
                    anchors.fill: parent
                    Drag.active: dragHandle.active
                    Drag.dragType: Drag.Automatic
                    Drag.supportedActions: Qt.CopyAction
                    Drag.mimeData: { "text/uri-list": row.url.toString() }
                }
                DragHandler { id: dragHandle; target: null }

                RowLayout {
                    anchors.fill: parent
                    anchors.leftMargin: 14
                    anchors.rightMargin: 14
                    spacing: 10
                    Symbol { Layout.preferredWidth: 22; name: "arrow.down.doc"; size: 14; weight: Font.Light }
                    Text {
                        Layout.fillWidth: true
                        text: row.name
                        textFormat: Text.PlainText
                        elide: Text.ElideMiddle
                        font.pixelSize: Theme.scaled(13)
                        color: Theme.text
                    }
                    PlainButton {
                        focusPolicy: row.ListView.isCurrentItem || activeFocus ? Qt.TabFocus : Qt.NoFocus
                        Layout.preferredWidth: 28
                        Layout.preferredHeight: 28
                        symbol: "folder"
                        help: Words.showInFolder
                        Accessible.name: Words.showInFolderFor(row.name)
                        onClicked: list.controller.revealInFolder([row.path])
                    }
                }
                Rectangle {
                    visible: row.index < outputs.count - 1
                    anchors.bottom: parent.bottom
                    anchors.left: parent.left
                    anchors.leftMargin: 14
                    anchors.right: parent.right
                    height: 1
                    color: Theme.divider
                }
            }
        }
    }
}
