import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.PdfEditors

// Black-out rectangles over the pages of one PDF.
Item {
    id: view
    property RedactEditor controller: null
    signal cancelled()
    readonly property size minimumSize: Qt.size(720, 620)
    // In a smaller sheet the bars keep their height and the page area gives up the rest; below
    // this the sheet scrolls.
    readonly property size leastSize: content.item ? Qt.size(content.item.Layout.minimumWidth,
                                                             content.item.Layout.minimumHeight)
                                                   : minimumSize
    implicitWidth: minimumSize.width
    implicitHeight: minimumSize.height

    Loader {
        id: content
        anchors.fill: parent
        active: view.controller !== null
        focus: true
        sourceComponent: ColumnLayout {
            id: sheet
            readonly property RedactEditor c: view.controller
            spacing: 0

            Shortcut { sequences: ["Return", "Enter"]; enabled: sheet.c.canSave; onActivated: sheet.c.save() }

            EditorHeader {
                Layout.fillWidth: true
                title: sheet.c.title
                subtitle: sheet.c.fileName
                onCancel: view.cancelled()
            }
            EditorDivider {}
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 14
                Button {
                    objectName: "undoRect"
                    text: "Undo"
                    enabled: sheet.c.canUndo
                    onClicked: sheet.c.undo()
                    contentItem: Row {
                        spacing: 4
                        Symbol { name: "arrow.uturn.backward"; size: 12; anchors.verticalCenter: parent.verticalCenter }
                        Text {
                            text: "Undo"
                            textFormat: Text.PlainText
                            color: Theme.text
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                    FocusRing {}
                }
                Text {
                    objectName: "rectCount"
                    text: sheet.c.countText
                    textFormat: Text.PlainText
                    font.pixelSize: 11
                    color: Theme.secondaryText
                }
                Item { Layout.fillWidth: true }
                PdfPageNavigation { editor: sheet.c }
            }
            EditorDivider {}
            PdfPageCanvas {
                id: canvas
                Layout.fillWidth: true
                Layout.fillHeight: true
                editor: sheet.c
                canvasName: "Redaction area \u2014 drag to cover regions"
                canvasHint: "Drag across the page to draw a black-out rectangle over text you want removed."
                markLayer.tool: MarkLayer.Rectangles
                markLayer.rects: sheet.c.pageRects
                markLayer.rectFill: Qt.rgba(0, 0, 0, 0.85)
                Connections {
                    target: canvas.markLayer
                    function onRectFinished(rect) { sheet.c.addRect(rect) }
                }
            }
            EditorDivider {}
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Text {
                    Layout.fillWidth: true
                    text: "Drag to black out regions. Redacted pages flatten to images \u2014 text is removed."
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: 10
                    color: Theme.tertiaryText
                }
                Button {
                    objectName: "saveButton"
                    text: sheet.c.saving ? "Saving\u2026" : "Save"
                    highlighted: true
                    enabled: sheet.c.canSave
                    onClicked: sheet.c.save()
                    FocusRing {}
                }
            }
        }
    }
}
