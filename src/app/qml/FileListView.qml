import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The window's content once files are listed: the files, where outputs go, a preview, the run's
// progress, its outputs, and the configuration panel or the suggested operations.
ScrollView {
    id: view
    required property AppController controller
    // Beyond this width the content stays centred, so a row's buttons sit near its name in a
    // maximised window.
    readonly property real maximumContentWidth: 760

    // The scroll bar gets its own strip instead of lying over the buttons at the right edge.
    rightPadding: ScrollBar.vertical.size < 1 ? ScrollBar.vertical.width + 2 : 0
    contentWidth: availableWidth
    clip: true

    function focusConfigPanel() { if (configPanel.shown) configPanel.focusView() }

    // Keeps an item wholly in view, its top first when it is taller than the view.
    function reveal(item) { Reveal.into(view.contentItem, item, 0) }

    // The control the keyboard reaches is scrolled into view, where the window is too small to
    // show the whole column (at a large scale). In the page organizer that is the grid with its
    // toolbar, which is made to fit the view, so that Save is seen beside the pages it saves.
    function revealFocus() {
        const item = view.Window.window ? view.Window.window.activeFocusItem : null
        if (!item || !Reveal.within(item, content)) return
        const section = pdfEditor.item
        revealing = true
        if (section && Reveal.within(item, section) && section.height <= view.contentItem.height)
            reveal(section)
        else
            Reveal.into(view.contentItem, item, 4)
        revealing = false
    }
    // Set as focus moves; cleared once the view is scrolled some other way. While it is set, a
    // part of the column that loads or grows after focus came (the organizer's pages, a row's
    // details) brings the focused control back into view instead of pushing it out.
    property bool followingFocus: false
    property bool revealing: false
    function followFocus() { if (followingFocus) Qt.callLater(view.revealFocus) }
    Connections {
        target: view.Window.window
        // After the scrolled areas inside the column have brought it into their own view.
        function onActiveFocusItemChanged() {
            view.followingFocus = true
            Qt.callLater(view.revealFocus)
        }
    }
    Connections {
        target: view.contentItem
        function onContentYChanged() { if (!view.revealing) view.followingFocus = false }
    }

    ColumnLayout {
        id: content
        onHeightChanged: view.followFocus()
        // Inset a little, so that focus outlines at the edges are not cut off.
        width: Math.min(view.availableWidth, view.maximumContentWidth) - 8
        x: (view.availableWidth - width) / 2
        spacing: 12

        // Header: count and Clear.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Text {
                objectName: "fileCount"
                text: view.controller.fileCountText
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.letterSpacing: 1.5
                color: Theme.tertiaryText
                Accessible.role: Accessible.Heading
            }
            Item { Layout.fillWidth: true }
            AbstractButton {
                id: clearButton
                Accessible.name: "Clear dropped files"
                onClicked: view.controller.clear()
                leftPadding: 10; rightPadding: 10; topPadding: 5; bottomPadding: 5
                opacity: pressed ? 0.6 : 1
                contentItem: Row {
                    spacing: 4
                    Symbol { name: "xmark"; size: 9; weight: Font.DemiBold; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "Clear"; font.pixelSize: 11; font.weight: Font.Medium; color: Theme.secondaryText; anchors.verticalCenter: parent.verticalCenter }
                }
                background: Rectangle {
                    radius: height / 2
                    color: Theme.regularMaterial
                    border.width: 1
                    border.color: Theme.cardBorder
                }
                FocusRing {}
                Keys.onReturnPressed: clicked()
                Keys.onEnterPressed: clicked()
            }
        }

        // Where outputs go.
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            Symbol { name: "folder"; size: 11 }
            Text {
                Layout.fillWidth: true
                text: Words.saveTo(view.controller.outputDestinationLabel)
                textFormat: Text.PlainText
                font.pixelSize: 11
                color: Theme.secondaryText
                elide: Text.ElideRight
            }
            PlainButton {
                text: "Choose…"
                tint: Theme.accent
                Accessible.name: "Choose output folder"
                onClicked: view.controller.chooseOutputFolder()
            }
            PlainButton {
                visible: view.controller.hasSavedOutputFolder
                text: "Reset"
                Accessible.name: "Reset output folder to next to original files"
                onClicked: view.controller.resetOutputFolder()
            }
        }

        // The files.
        GlassCard {
            id: listCard
            objectName: "fileListCard"
            // During a run the card keeps the height it had: files handed over meanwhile scroll
            // into it instead of pushing the progress card, and its Cancel, from under the pointer.
            property real heldHeight: -1
            Layout.fillWidth: true
            Layout.preferredHeight: heldHeight >= 0 ? heldHeight : Math.min(fileList.contentHeight, 220)
            cornerRadius: 12
            Connections {
                target: view.controller
                function onRunningChanged() {
                    listCard.heldHeight = view.controller.isRunning ? listCard.height : -1
                }
            }
            ListView {
                id: fileList
                objectName: "fileList"
                // Rows are made only when they are on screen. A cache buffer fills itself from a 250 ms
                // pause animation after each new row, and pauses that keep starting and ending race in
                // Qt's shared animation timer: its queued stop finds the driver already stopped and warns.
                cacheBuffer: 0
                anchors.fill: parent
                clip: true
                interactive: contentHeight > height
                boundsBehavior: Flickable.StopAtBounds
                model: view.controller.files
                Accessible.name: Words.droppedFiles(count)
                // By keyboard: arrows move, Space previews, Return opens, Delete removes.
                activeFocusOnTab: true
                keyNavigationEnabled: true
                highlightFollowsCurrentItem: false
                onActiveFocusChanged: if (activeFocus && currentIndex < 0 && count > 0) currentIndex = 0
                // A file that joins during a run is scrolled into the held card's view.
                onCountChanged: if (listCard.heldHeight >= 0 && count > 0) Qt.callLater(showLast)
                function showLast() { if (count > 0) positionViewAtIndex(count - 1, ListView.Contain) }
                Keys.onSpacePressed: if (currentItem) view.controller.files.selectFile(currentIndex)
                Keys.onReturnPressed: if (currentItem) view.controller.openFile(currentItem.path)
                Keys.onEnterPressed: if (currentItem) view.controller.openFile(currentItem.path)
                Keys.onDeletePressed: if (currentItem) view.controller.removeFile(currentItem.fileId)
                ScrollBar.vertical: ScrollBar { policy: fileList.contentHeight > fileList.height + 1 ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
                delegate: FileRow {
                    controller: view.controller
                    Rectangle {
                        visible: parent.index < fileList.count - 1
                        anchors.bottom: parent.bottom
                        anchors.left: parent.left
                        anchors.leftMargin: 48
                        anchors.right: parent.right
                        height: 1
                        color: Theme.divider
                    }
                }
            }
        }

        // Preview of the chosen PDF or image.
        Loader {
            id: pdfEditor
            objectName: "pdfEditor"
            Layout.fillWidth: true
            onYChanged: view.followFocus()
            onHeightChanged: view.followFocus()
            active: view.controller.files.previewIndex >= 0 && view.controller.files.previewIsPdf
            visible: active
            sourceComponent: PDFEditorSection {
                id: editorSection
                controller: view.controller
                path: view.controller.files.previewPath
                inputId: view.controller.files.previewId
                // Small enough that the toolbar fits in view below it, at least one row of pages.
                maximumGridHeight: Math.max(150, Math.min(Math.max(220, view.availableHeight * 0.6),
                                                          view.availableHeight - chromeHeight - 8))
                // The grid takes the keyboard as it first shows its pages, unless a panel or
                // the palette has it.
                Connections {
                    target: editorSection.organizer
                    function onStatusChanged() {
                        if (editorSection.organizer.status === PDFPageOrganizer.Loaded
                                && !view.controller.isConfiguring && !view.controller.showPalette
                                && !view.controller.isEditing)
                            Qt.callLater(editorSection.focusGrid)
                    }
                }
            }
        }
        Loader {
            id: imagePreview
            Layout.fillWidth: true
            active: view.controller.files.previewIndex >= 0 && !view.controller.files.previewIsPdf
            visible: active
            sourceComponent: ImagePreviewSection {
                // A fresh section for every previewed file.
                path: view.controller.files.previewPath
                onOpenRequested: view.controller.openFile(path)
            }
        }

        OperationProgressView {
            Layout.fillWidth: true
            visible: view.controller.isRunning && view.controller.progressMirror !== null
                     && view.controller.runningOperationName !== ""
            operationName: view.controller.runningOperationName
            fraction: view.controller.progressMirror ? view.controller.progressMirror.fraction : 0
            status: view.controller.statusText
            onCancel: view.controller.cancelRun()
        }

        OutputListView {
            Layout.fillWidth: true
            visible: view.controller.outputs.count > 0
            controller: view.controller
        }

        OperationConfigPanel {
            id: configPanel
            objectName: "configPanel"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            controller: view.controller
            shown: !view.controller.isRunning && view.controller.isConfiguring
            maximumHeight: Math.max(160, view.availableHeight - 4)
            // Opening, and growing while open, bring the whole panel into view. The layout
            // places it and the scroll area learns its new height only after a polish, so the
            // panel is revealed again as those settle.
            onShownChanged: if (shown) Qt.callLater(revealPanel)
            onHeightChanged: if (shown) Qt.callLater(revealPanel)
            onYChanged: if (shown) Qt.callLater(revealPanel)
            function revealPanel() { if (configPanel.shown) view.reveal(configPanel) }
            Connections {
                target: view.contentItem
                function onContentHeightChanged() { if (configPanel.shown) Qt.callLater(configPanel.revealPanel) }
            }
        }

        SuggestionChips {
            Layout.fillWidth: true
            visible: !view.controller.isRunning && !view.controller.isConfiguring
            controller: view.controller
        }

        Item { Layout.preferredHeight: 4 }
    }
}
