import QtQuick
import QtQuick.Controls
import Zintu.App
import Zintu.Ui

// One dropped file: symbol, name and details; click to preview a picture or a PDF, double-click to
// open any file.
Item {
    id: row
    objectName: "fileRow"
    required property int index
    required property string fileId
    required property string name
    required property string details
    required property string glyph
    required property string path
    required property bool previewable
    required property bool isPreview
    required property string accessibleLabel
    required property string folder
    required property string failure
    required property AppController controller

    implicitHeight: 48
    width: ListView.view ? ListView.view.width : implicitWidth

    Rectangle {
        anchors.fill: parent
        anchors.leftMargin: 6
        anchors.rightMargin: 6
        anchors.topMargin: 2
        anchors.bottomMargin: 2
        radius: 8
        opacity: row.isPreview ? 1 : 0
        visible: opacity > 0
        Behavior on opacity { NumberAnimation { duration: Motion.duration(0.15); easing: Motion.spring } }
        color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.12)
        border.width: 1
        border.color: Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.55)
    }

    // The keyboard's place in the list, apart from the previewed row's tinted fill.
    readonly property bool isCurrent: ListView.isCurrentItem
    FocusRing {
        control: row
        shown: row.activeFocus
        inset: 1
        radius: 8
    }

    MouseArea {
        id: mainArea
        anchors.fill: parent
        anchors.rightMargin: buttons.width + 14
        hoverEnabled: true
        onClicked: row.controller.files.selectFile(row.index)
        onDoubleClicked: row.controller.openFile(row.path)
        ToolTip.visible: containsMouse
        ToolTip.delay: 900
        ToolTip.timeout: 5000
        // Only a picture or a PDF has a preview to click to; any file opens on a double click.
        ToolTip.text: row.failure !== "" ? row.failure
                                         : row.previewable ? Words.clickToPreview : Words.doubleClickToOpen
        Accessible.role: Accessible.ListItem
        Accessible.name: row.accessibleLabel
        Accessible.description: row.failure
        Accessible.selected: row.isPreview
    }

    Row {
        anchors.left: parent.left
        anchors.leftMargin: 14
        anchors.right: buttons.left
        anchors.rightMargin: 12
        anchors.verticalCenter: parent.verticalCenter
        spacing: 12

        Symbol {
            width: 24
            glyph: row.glyph
            size: 16
            weight: Font.Light
            anchors.verticalCenter: parent.verticalCenter
        }
        Column {
            width: parent.width - 36 - (failureMark.visible ? failureMark.width + 12 : 0)
            spacing: 2
            anchors.verticalCenter: parent.verticalCenter
            Text {
                width: parent.width
                text: row.folder !== "" ? row.name + "  \u2014  " + row.folder : row.name
                textFormat: Text.PlainText
                elide: Text.ElideMiddle
                font.pixelSize: Theme.scaled(13)
                color: Theme.text
            }
            Text {
                width: parent.width
                text: row.details
                textFormat: Text.PlainText
                elide: Text.ElideRight
                font.pixelSize: Theme.scaled(11)
                color: Theme.secondaryText
            }
        }
        // The last run failed this file: the mark, with the reason on hover and to assistive tools
        // through the row itself.
        Symbol {
            id: failureMark
            objectName: "failureMark"
            visible: row.failure !== ""
            width: 18
            name: "exclamationmark.triangle.fill"
            size: 14
            color: Theme.orange
            anchors.verticalCenter: parent.verticalCenter
            Accessible.ignored: true
            HoverHandler { id: markHover }
            ToolTip.visible: markHover.hovered
            ToolTip.delay: 300
            ToolTip.text: row.failure
        }
    }

    Row {
        id: buttons
        anchors.right: parent.right
        anchors.rightMargin: 14
        anchors.verticalCenter: parent.verticalCenter
        spacing: 10
        // Only the current row's buttons are Tab stops: the list is one stop, not two per file.
        PlainButton {
            width: 28; height: 28
            focusPolicy: row.isCurrent || activeFocus ? Qt.TabFocus : Qt.NoFocus
            symbol: "folder"
            help: Words.showInFolder
            Accessible.name: Words.showInFolderFor(row.name)
            onClicked: row.controller.revealInFolder([row.path])
        }
        PlainButton {
            width: 28; height: 28
            focusPolicy: row.isCurrent || activeFocus ? Qt.TabFocus : Qt.NoFocus
            symbol: "trash"
            help: "Remove from list"
            Accessible.name: Words.removeFromList(row.name)
            onClicked: row.controller.removeFile(row.fileId)
        }
    }
}
