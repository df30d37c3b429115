import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The one window: the mark above the drop zone or the file list, banners over the content, the
// pickers, and the palette and editor sheets.
ApplicationWindow {
    id: window
    required property AppController controller

    title: "Zintu"
    width: 580
    height: 580
    minimumWidth: 560
    minimumHeight: 420
    color: Theme.windowMaterial
    font.pixelSize: 13

    // Closing during a run would lose its work: the controller asks first.
    onClosing: (close) => { if (!window.controller.mayClose()) close.accepted = false }

    Shortcut {
        sequence: Words.openFilesShortcut
        context: Qt.ApplicationShortcut
        onActivated: window.controller.openFilePicker()
    }
    Shortcut {
        sequence: Words.paletteShortcut
        context: Qt.ApplicationShortcut
        onActivated: window.controller.openPalette()
    }
    // The one window: closing it and quitting are the same, through the same path as its close
    // button.
    Shortcut {
        sequences: [StandardKey.Close, StandardKey.Quit]
        context: Qt.ApplicationShortcut
        onActivated: window.close()
    }

    // The whole window takes dropped files.
    DropArea {
        id: drop
        anchors.fill: parent
        onEntered: (drag) => { window.controller.isDropTargeted = drag.hasUrls }
        onExited: window.controller.isDropTargeted = false
        onDropped: (event) => {
            window.controller.isDropTargeted = false
            if (event.hasUrls) {
                window.controller.ingest(event.urls)
                event.acceptProposedAction()
            }
        }
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        // The mark gives its place to the banners while there are any.
        ZintuMark {
            id: mark
            Layout.alignment: Qt.AlignHCenter
            Layout.topMargin: 22
            Layout.bottomMargin: 18
            size: 48
            tint: Theme.accent
            opacity: windowBanners.visible && window.controller.banners.count > 0 ? 0 : 1
            Behavior on opacity { NumberAnimation { duration: Motion.duration(0.18); easing: Motion.spring } }
        }

        // The banners stand where the mark is; what they need beyond its room moves the content
        // down by as much, so that none covers the list's heading or a name in it.
        Item {
            objectName: "bannerRoom"
            Layout.fillWidth: true
            Layout.preferredHeight: windowBanners.visible
                                    ? Math.max(0, windowBanners.anchors.topMargin + windowBanners.height + 6 -
                                               (mark.Layout.topMargin + mark.height + mark.Layout.bottomMargin))
                                    : 0
            Behavior on Layout.preferredHeight {
                enabled: !Motion.reduceMotion
                NumberAnimation { duration: Motion.duration(0.18); easing: Motion.spring }
            }
        }

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true

            DropZone {
                id: dropZone
                objectName: "dropZone"
                anchors.fill: parent
                anchors.leftMargin: 24
                anchors.rightMargin: 24
                anchors.bottomMargin: 24
                visible: opacity > 0
                opacity: window.controller.hasFiles ? 0 : 1
                Behavior on opacity { NumberAnimation { duration: Motion.duration(0.22); easing: Motion.spring } }
                isTargeted: window.controller.isDropTargeted
                adding: window.controller.isIngesting
                focus: !window.controller.hasFiles
                onPickFiles: window.controller.openFilePicker()
                Accessible.name: "Drop zone. Drop files here or press Control O to choose files."
            }

            FileListView {
                id: fileList
                objectName: "fileListView"
                controller: window.controller
                x: 24
                y: window.controller.hasFiles || Motion.reduceMotion ? 0 : 24
                width: parent.width - 48
                height: parent.height - 24
                visible: opacity > 0
                opacity: window.controller.hasFiles ? 1 : 0
                Behavior on opacity { NumberAnimation { duration: Motion.duration(0.22); easing: Motion.spring } }
                Behavior on y { NumberAnimation { duration: Motion.duration(0.22); easing: Motion.spring } }
            }
        }
    }

    // Banners lie over the top of the window, where the mark is, and the content below moves only
    // when they need more room than the mark's (bannerRoom): a short banner leaves what is under
    // the pointer where it was, and many never cover it. The column is as wide as the content's,
    // so in a wide window they stand over its leading edge rather than out at the window's.
    BannerHost {
        id: windowBanners
        objectName: "windowBanners"
        anchors.top: parent.top
        anchors.topMargin: 12
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width, fileList.maximumContentWidth + 48)
        height: implicitHeight
        // Past two fifths of the window they scroll, so that the content keeps most of it.
        maximumHeight: Math.round(window.height * 0.4)
        // The editor sheet shows the banners in a strip of its own while it is open.
        visible: !editorPopup.visible
        model: window.controller.banners
    }

    // A menu entry with its shortcut shown at the trailing edge.
    component CommandItem: MenuItem {
        id: item
        property string shortcutText: ""
        // Plain commands: no check mark, no submenu arrow.
        indicator: Item {}
        arrow: Item {}
        contentItem: RowLayout {
            spacing: 24
            Text {
                Layout.fillWidth: true
                text: item.text
                font.pixelSize: 13
                color: item.enabled ? Theme.text : Theme.tertiaryText
            }
            Text {
                visible: item.shortcutText !== ""
                text: item.shortcutText
                font.pixelSize: 12
                color: Theme.tertiaryText
            }
        }
    }

    // The window's menu: the few commands, with their shortcuts.
    ToolButton {
        id: menuButton
        objectName: "menuButton"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        Accessible.name: "Menu"
        contentItem: Symbol { name: "ellipsis.circle"; size: 16; color: Theme.secondaryText }
        background: Rectangle {
            radius: width / 2
            color: menuButton.hovered ? Theme.divider : "transparent"
        }
        hoverEnabled: true
        onClicked: menu.open()
        FocusRing { radius: width / 2 + 3 }
        Menu {
            id: menu
            x: menuButton.width - width
            y: menuButton.height + 4
            CommandItem { text: "Open Files…"; shortcutText: Words.openFilesShortcut; onTriggered: window.controller.openFilePicker() }
            CommandItem { text: "Command Palette"; shortcutText: Words.paletteShortcut; onTriggered: window.controller.openPalette() }
            CommandItem {
                objectName: "scanDocumentItem"
                text: "Scan Document…"
                enabled: !window.controller.isScanning
                onTriggered: window.controller.scanDocument()
            }
            MenuSeparator {}
            CommandItem { text: "Quit"; shortcutText: "Ctrl+Q"; onTriggered: window.close() }
            MenuSeparator {}
            // Updates come from the package manager here; the item says so.
            CommandItem { text: "Check for Updates…"; onTriggered: window.controller.checkForUpdates() }
        }
        // With several scanners the person picks one; the choice is acted on once the menu has
        // closed, so that the list the items come from is not changed under them.
        Menu {
            id: scannerMenu
            objectName: "scannerMenu"
            property int chosen: -1
            // Wide enough for the longest name, as far as the window allows.
            width: {
                let widest = 0
                for (const label of window.controller.scannerChoices)
                    widest = Math.max(widest, scannerFont.advanceWidth(label))
                return Math.min(window.width - 20, Math.max(200, Math.ceil(widest) + 48))
            }
            x: menuButton.width - width
            FontMetrics { id: scannerFont; font.pixelSize: 13 }
            y: menuButton.height + 4
            Instantiator {
                model: window.controller.scannerChoices
                delegate: CommandItem {
                    required property int index
                    required property string modelData
                    text: modelData
                    onTriggered: scannerMenu.chosen = index
                }
                onObjectAdded: (index, object) => scannerMenu.insertItem(index, object)
                onObjectRemoved: (index, object) => scannerMenu.removeItem(object)
            }
            onOpened: currentIndex = 0
            onClosed: {
                const chosen = scannerMenu.chosen
                scannerMenu.chosen = -1
                if (chosen >= 0) window.controller.scanWith(chosen)
                else window.controller.closeScannerChoice()
            }
        }
    }

    // The desktop's own dialogs, or Qt's where the desktop has none.
    FilePicker {
        id: filePicker
        objectName: "filePicker"
        onFilesChosen: urls => {
            window.controller.closeFilePicker()
            window.controller.filesPicked(urls)
        }
        onCanceled: window.controller.closeFilePicker()
    }
    FilePicker {
        id: folderPicker
        objectName: "folderPicker"
        onFolderChosen: folder => window.controller.outputFolderChosen(folder)
        onCanceled: window.controller.closeOutputFolderPicker()
    }
    Connections {
        target: window.controller
        function onScannerChoicesChanged() { if (window.controller.scannerChoices.length > 0) scannerMenu.open() }
        function onShowFilePickerChanged() {
            if (window.controller.showFilePicker) filePicker.openFiles(window, "Open Files")
        }
        function onShowOutputFolderPickerChanged() {
            if (window.controller.showOutputFolderPicker)
                folderPicker.chooseFolder(window, "Choose Output Folder", window.controller.outputFolderPath)
        }
        function onShowPaletteChanged() {
            if (window.controller.showPalette) palettePopup.open()
            else palettePopup.close()
        }
        function onIsAskingToStopChanged() {
            if (window.controller.isAskingToStop) stopQuestion.open()
            else stopQuestion.close()
        }
        function onCloseConfirmed() { window.close() }
        function onEditingChanged() {
            if (window.controller.isEditing) editorPopup.open()
            else editorPopup.close()
        }
    }

    // Stopping a run throws its work away: Clear and quitting during one ask first. Keep Running
    // has the focus, shown as keyboard focus is, and Escape answers the same.
    Popup {
        id: stopQuestion
        objectName: "stopQuestion"
        parent: Overlay.overlay
        modal: true
        focus: true
        x: (window.width - width) / 2
        y: Math.max(10, (window.height - height) / 3)
        padding: 20
        closePolicy: Popup.CloseOnEscape
        background: Rectangle {
            radius: 12
            color: Theme.sheetColor
            border.width: 1
            border.color: Theme.cardBorder
        }
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
        onOpened: keepRunningButton.forceActiveFocus(Qt.OtherFocusReason)
        onClosed: window.controller.keepRunning()
        contentItem: ColumnLayout {
            spacing: 16
            Text {
                objectName: "stopQuestionText"
                text: window.controller.stopQuestion
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            RowLayout {
                Layout.alignment: Qt.AlignRight
                spacing: 8
                Button {
                    id: keepRunningButton
                    objectName: "keepRunningButton"
                    text: "Keep Running"
                    Accessible.name: text
                    onClicked: stopQuestion.close()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing {}
                }
                Button {
                    objectName: "stopButton"
                    text: "Stop"
                    Accessible.name: text
                    onClicked: window.controller.confirmStop()
                    Keys.onReturnPressed: clicked()
                    Keys.onEnterPressed: clicked()
                    FocusRing {}
                }
            }
        }
    }

    // The command palette sheet.
    Popup {
        id: palettePopup
        objectName: "palettePopup"
        parent: Overlay.overlay
        modal: true
        focus: true
        width: Math.min(560, window.width - 20)
        height: Math.min(420, window.height - 40)
        x: (window.width - width) / 2
        y: Math.max(10, (window.height - height) / 3)
        padding: 0
        closePolicy: Popup.CloseOnPressOutside
        background: Item {}
        Overlay.modal: Rectangle { color: Qt.rgba(0, 0, 0, 0.18) }
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.duration(0.15); easing: Motion.spring } }
        exit: Transition { NumberAnimation { property: "opacity"; from: 1; to: 0; duration: Motion.duration(0.12) } }
        onOpened: paletteView.focusSearch()
        // Closing hands focus back to the window's content: the panel of the operation just
        // chosen takes it from there.
        onClosed: {
            window.controller.closePalette()
            fileList.focusConfigPanel()
        }
        contentItem: CommandPalette {
            id: paletteView
            model: window.controller.palette
            onCloseRequested: window.controller.closePalette()
        }
    }

    SheetRoom { id: sheetRoom }

    // The editor sheet of an interactive operation.
    Popup {
        id: editorPopup
        objectName: "editorPopup"
        parent: Overlay.overlay
        modal: true
        focus: true
        width: window.width - 40
        height: window.height - 40
        x: 20
        y: 20
        padding: 0
        closePolicy: Popup.NoAutoClose
        background: EditorSheetSurface { radius: 12; border.width: 1; border.color: Theme.cardBorder }
        onClosed: {
            sheetRoom.giveBack()
            window.controller.cancelEditing()
        }
        // The sheet stays open while it saves: its banners show at its top, pushing it down,
        // where the window's own are covered by it.
        contentItem: Item {
            ColumnLayout {
                anchors.fill: parent
                spacing: 0
                // Made only while the sheet is open: the window's banner list stays the one list.
                Loader {
                    objectName: "sheetBanners"
                    Layout.fillWidth: true
                    Layout.preferredHeight: item && item.model.count > 0 ? item.implicitHeight : 0
                    active: editorPopup.visible
                    visible: item !== null && item.model.count > 0
                    sourceComponent: BannerHost {
                        model: window.controller.banners
                        maximumHeight: Math.round(window.height * 0.3)
                    }
                }
                // An editor asks for room with `minimumSize`: the window grows to give the sheet
                // that much, as far as the screen allows. Below its `leastSize` (its minimumSize
                // when it names none) the editor scrolls instead of shrinking further.
                Flickable {
                    id: sheetScroll
                    objectName: "sheetScroll"
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    readonly property size least: {
                        const editor = editorLoader.item
                        if (!editor) return Qt.size(0, 0)
                        if (editor.leastSize !== undefined) return editor.leastSize
                        return editor.minimumSize !== undefined ? editor.minimumSize : Qt.size(0, 0)
                    }
                    contentWidth: Math.max(width, least.width)
                    contentHeight: Math.max(height, least.height)
                    clip: contentWidth > width || contentHeight > height
                    // Drags belong to the editor (strokes, regions): the scroll bars, the wheel
                    // and the keyboard move the content.
                    interactive: false
                    ScrollBar.vertical: ScrollBar {
                        policy: sheetScroll.contentHeight > sheetScroll.height ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    ScrollBar.horizontal: ScrollBar {
                        policy: sheetScroll.contentWidth > sheetScroll.width ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff
                    }
                    WheelHandler {
                        enabled: sheetScroll.contentHeight > sheetScroll.height
                        orientation: Qt.Vertical
                        target: sheetScroll
                        property: "contentY"
                        rotationScale: -1
                        onWheel: sheetScroll.returnToBounds()
                    }
                    // The control Tab reaches is scrolled into view.
                    Connections {
                        target: window
                        enabled: editorPopup.visible
                        function onActiveFocusItemChanged() {
                            if (window.activeFocusItem && Reveal.within(window.activeFocusItem, editorLoader))
                                Reveal.into(sheetScroll, window.activeFocusItem, 8)
                        }
                    }
                    Loader {
                        id: editorLoader
                        width: sheetScroll.contentWidth
                        height: sheetScroll.contentHeight
                        active: window.controller.isEditing && window.controller.editingViewUrl.toString() !== ""
                        source: active ? window.controller.editingViewUrl : ""
                        onLoaded: {
                            if (item.hasOwnProperty("inputs")) item.inputs = window.controller.editingInputPaths
                            if (item.hasOwnProperty("outputFolder")) item.outputFolder = window.controller.outputFolderPath
                            if (item.hasOwnProperty("controller")) item.controller = window.controller.editingEditor
                            if (item.completed) item.completed.connect((urls) => window.controller.editorCompleted(urls))
                            if (item.saved) item.saved.connect((urls) => window.controller.editorSaved(urls))
                            if (item.cancelled) item.cancelled.connect(() => window.controller.cancelEditing())
                            sheetScroll.contentX = 0
                            sheetScroll.contentY = 0
                            // The sheet stands 20 from each edge of the window.
                            if (item.minimumSize !== undefined)
                                sheetRoom.make(window, Qt.size(item.minimumSize.width + 40, item.minimumSize.height + 40))
                        }
                    }
                }
            }
        }
        // An operation without an editor view of its own yet: say so and offer to close.
        ColumnLayout {
            anchors.centerIn: parent
            visible: !editorLoader.active
            spacing: 12
            Text { Layout.alignment: Qt.AlignHCenter; text: window.controller.editingTitle; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.text }
            Button { Layout.alignment: Qt.AlignHCenter; text: "Done"; onClicked: window.controller.cancelEditing(); FocusRing {} }
        }
    }
}
