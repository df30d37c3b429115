import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.PdfEditors

// Pen and highlighter ink over the pages of one PDF.
Item {
    id: view
    property AnnotateEditor controller: null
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
            readonly property AnnotateEditor c: view.controller
            spacing: 0

            Shortcut { sequences: ["Return", "Enter"]; enabled: sheet.c.canSave; onActivated: sheet.c.save() }
            Shortcut { sequence: "Ctrl+Left"; onActivated: sheet.c.previousPage() }
            Shortcut { sequence: "Ctrl+Right"; onActivated: sheet.c.nextPage() }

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
                Row {
                    Layout.preferredWidth: 180
                    spacing: 0
                    Repeater {
                        model: ["Pen", "Highlighter"]
                        Segment {
                            required property string modelData
                            required property int index
                            width: 90
                            text: modelData
                            selected: sheet.c.tool === index
                            onClicked: sheet.c.tool = index
                        }
                    }
                }
                Row {
                    spacing: 6
                    Repeater {
                        model: sheet.c.colors
                        AbstractButton {
                            id: swatch
                            required property color modelData
                            required property int index
                            objectName: "swatch" + index
                            width: 18
                            height: 18
                            focusPolicy: Qt.TabFocus
                            Accessible.name: ["Red", "Orange", "Yellow", "Green", "Blue", "Black"][index]
                            onClicked: sheet.c.colorIndex = index
                            background: Rectangle {
                                radius: 9
                                color: swatch.modelData
                                border.width: sheet.c.colorIndex === swatch.index ? 2 : 1
                                border.color: Qt.rgba(Theme.text.r, Theme.text.g, Theme.text.b,
                                                      sheet.c.colorIndex === swatch.index ? 0.9 : 0.15)
                            }
                            FocusRing { radius: 9 }
                        }
                    }
                }
                Button {
                    objectName: "undoStroke"
                    Accessible.name: "Undo last stroke"
                    ToolTip.text: "Undo last stroke"
                    ToolTip.visible: hovered
                    enabled: sheet.c.canUndo
                    onClicked: sheet.c.undo()
                    contentItem: Symbol { name: "arrow.uturn.backward"; size: 12 }
                    FocusRing {}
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
                canvasName: "Markup canvas"
                canvasHint: "Drag across the page to draw with the selected pen or highlighter."
                markLayer.tool: MarkLayer.Ink
                markLayer.strokes: sheet.c.pageStrokes
                markLayer.inkColor: sheet.c.inkColor
                markLayer.inkWidth: sheet.c.inkWidth
                markLayer.inkOpacity: sheet.c.inkOpacity
                Connections {
                    target: canvas.markLayer
                    function onStrokeFinished(points) { sheet.c.addStroke(points) }
                }
            }
            EditorDivider {}
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Text {
                    text: "Pen & highlighter. Saved as burned-in annotations."
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.tertiaryText
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "saveButton"
                    text: "Save"
                    highlighted: true
                    enabled: sheet.c.canSave
                    onClicked: sheet.c.save()
                    FocusRing {}
                }
            }
        }
    }
}
