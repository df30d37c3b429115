import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The page organizer of the previewed PDF: its pages as a grid, rotated, removed and reordered in
// place, saved as a new PDF or extracted. The input itself is never written.
ColumnLayout {
    id: section
    required property AppController controller
    property string path: ""
    property string inputId: ""
    // The most height the page grid may take: it scrolls inside beyond that.
    property real maximumGridHeight: 480
    // What the section needs besides the grid: its heading and its toolbar.
    readonly property real chromeHeight: heading.implicitHeight + toolbar.implicitHeight + 2 * spacing
    readonly property alias organizer: organizer
    spacing: 8

    // Focus that is already on the grid keeps its reason: a Tab that got there first keeps its outline.
    function focusGrid() { if (!grid.activeFocus) grid.takeFocus() }

    PDFPageOrganizer {
        id: organizer
        objectName: "pageOrganizer"
        source: section.path
        inputId: section.inputId
        controller: section.controller
        isBusy: section.controller.isRunning
        onPreviewRequested: (pageIndex) => pagePreview.show(pageIndex)
    }

    RowLayout {
        id: heading
        Layout.fillWidth: true
        Text {
            text: "PDF PAGES"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 1.5
            color: Theme.tertiaryText
            Accessible.role: Accessible.Heading
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "pageCount"
            visible: organizer.status === PDFPageOrganizer.Loaded
            text: organizer.countText
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    GlassCard {
        Layout.fillWidth: true
        visible: organizer.status === PDFPageOrganizer.Loaded
        Layout.preferredHeight: Math.min(Math.max(200, grid.wantedHeight), section.maximumGridHeight)
        cornerRadius: 12
        PDFPageGridView {
            id: grid
            anchors.fill: parent
            organizer: organizer
            Accessible.name: organizer.gridLabel
        }
    }

    // The toolbar: dimmed and inert while a run or a save is going on.
    RowLayout {
        id: toolbar
        objectName: "pageToolbar"
        Layout.fillWidth: true
        visible: organizer.status === PDFPageOrganizer.Loaded
        enabled: organizer.toolbarEnabled
        opacity: enabled ? 1 : 0.6
        spacing: 8

        component IconTile: AbstractButton {
            id: tile
            property string symbol
            property string help
            implicitWidth: 28
            implicitHeight: 24
            focusPolicy: Qt.TabFocus
            hoverEnabled: true
            Accessible.name: help
            ToolTip.visible: hovered && help !== ""
            ToolTip.delay: 700
            ToolTip.text: help
            contentItem: Symbol { name: tile.symbol; size: 13; color: Theme.secondaryText; horizontalAlignment: Text.AlignHCenter; verticalAlignment: Text.AlignVCenter }
            background: Rectangle {
                radius: 7
                color: Theme.regularMaterial
                border.width: 1
                border.color: Qt.rgba(1, 1, 1, 0.12)
                opacity: tile.pressed ? 0.6 : 1
            }
            FocusRing {}
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            Keys.onSpacePressed: clicked()
        }
        component TextTile: AbstractButton {
            id: textTile
            property bool prominent: false
            focusPolicy: Qt.TabFocus
            leftPadding: 14; rightPadding: 14; topPadding: 6; bottomPadding: 6
            Accessible.name: text
            contentItem: Text {
                text: textTile.text
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: textTile.prominent ? "white" : Theme.text
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            background: Rectangle {
                radius: height / 2
                color: textTile.prominent ? Theme.accent : Theme.regularMaterial
                border.width: 1
                border.color: textTile.prominent ? "transparent" : Theme.cardBorder
                opacity: textTile.pressed ? 0.7 : (textTile.enabled ? 1 : 0.5)
            }
            FocusRing {}
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
        }

        IconTile {
            objectName: "rotateLeftButton"
            symbol: "rotate.left"
            help: "Rotate left"
            onClicked: organizer.rotateSelection(-90)
        }
        IconTile {
            objectName: "rotateRightButton"
            symbol: "rotate.right"
            help: "Rotate right"
            onClicked: organizer.rotateSelection(90)
        }
        IconTile {
            objectName: "deleteButton"
            symbol: "trash"
            help: "Delete selected pages"
            enabled: organizer.selectionCount > 0
            opacity: enabled ? 1 : 0.4
            Behavior on opacity { NumberAnimation { duration: Motion.duration(0.15); easing: Motion.spring } }
            onClicked: organizer.deleteSelection()
        }
        Item { Layout.fillWidth: true }
        TextTile {
            objectName: "extractButton"
            visible: organizer.selectionCount > 0
            text: organizer.extractTitle
            onClicked: organizer.exportPages(true)
        }
        TextTile {
            objectName: "saveButton"
            prominent: true
            text: organizer.saveTitle
            enabled: organizer.canSave
            onClicked: organizer.exportPages(false)
        }
    }

    GlassCard {
        Layout.fillWidth: true
        visible: organizer.status === PDFPageOrganizer.Failed
        Layout.preferredHeight: errorText.implicitHeight + 24
        cornerRadius: 12
        Text {
            id: errorText
            objectName: "loadError"
            anchors.fill: parent
            anchors.margins: 12
            text: organizer.loadError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
        }
    }

    Item {
        Layout.fillWidth: true
        Layout.preferredHeight: 80
        visible: organizer.status === PDFPageOrganizer.Loading && section.path !== ""
        BusyIndicator { anchors.centerIn: parent; running: parent.visible }
    }

    // A large picture of one page, over the window: Space or Escape closes it.
    Popup {
        id: pagePreview
        objectName: "pagePreview"
        property int pageIndex: -1
        parent: Overlay.overlay
        modal: true
        focus: true
        anchors.centerIn: parent
        width: parent ? parent.width - 80 : 400
        height: parent ? parent.height - 80 : 400
        padding: 12
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        function show(pageIndex) {
            pagePreview.pageIndex = pageIndex
            open()
        }
        onClosed: grid.takeFocus()
        background: Rectangle { radius: 12; color: Theme.sheetColor; border.width: 1; border.color: Theme.cardBorder }
        contentItem: Item {
            focus: true
            Keys.onSpacePressed: pagePreview.close()
            Accessible.role: Accessible.Graphic
            Accessible.name: organizer.pageName(pagePreview.pageIndex)
            Image {
                id: largePage
                objectName: "largePage"
                anchors.fill: parent
                anchors.bottomMargin: 22
                fillMode: Image.PreserveAspectFit
                asynchronous: true
                cache: false
                source: pagePreview.visible ? organizer.previewSource(pagePreview.pageIndex) : ""
                sourceSize: Qt.size(Math.round(width * Screen.devicePixelRatio),
                                    Math.round(height * Screen.devicePixelRatio))
            }
            BusyIndicator { anchors.centerIn: parent; running: largePage.status === Image.Loading }
            Text {
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                text: organizer.pageName(pagePreview.pageIndex)
                font.pixelSize: 12
                color: Theme.secondaryText
            }
        }
    }
}
