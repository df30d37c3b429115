import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image
import Zintu.Ui

// Rectangles dragged over the picture, blurred or pixelated in a live preview.
Item {
    id: view
    property BlurRegionsEditor controller: null
    signal cancelled()
    readonly property size minimumSize: Qt.size(720, 620)
    // In a smaller sheet the bars keep their height and the page area gives up the rest; below
    // this the sheet scrolls.
    readonly property size leastSize: content.item ? Qt.size(content.item.Layout.minimumWidth,
                                                             content.item.Layout.minimumHeight)
                                                   : minimumSize
    implicitWidth: minimumSize.width
    implicitHeight: minimumSize.height

    // A button with its symbol before its text.
    component SymbolButton: Button {
        id: button
        property string symbol: ""
        Accessible.name: text
        contentItem: Row {
            spacing: 5
            Symbol {
                anchors.verticalCenter: parent.verticalCenter
                name: button.symbol
                size: 12
                color: button.enabled ? Theme.text : Theme.tertiaryText
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: button.text
                font: button.font
                color: button.enabled ? Theme.text : Theme.tertiaryText
            }
        }
        FocusRing {}
    }

    Loader {
        id: content
        anchors.fill: parent
        active: view.controller !== null
        focus: true
        sourceComponent: ColumnLayout {
            id: sheet
            readonly property BlurRegionsEditor c: view.controller
            spacing: 0

            Shortcut { sequences: ["Return", "Enter"]; enabled: sheet.c.canSave; onActivated: sheet.c.save() }

            EditorHeader {
                Layout.fillWidth: true
                title: sheet.c.title
                subtitle: sheet.c.fileName
                onCancel: view.cancelled()
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 16
                Layout.topMargin: 10
                Layout.bottomMargin: 10
                spacing: 14
                Row {
                    Layout.preferredWidth: 160
                    Repeater {
                        model: ["Blur", "Pixelate"]
                        Segment {
                            required property string modelData
                            required property int index
                            width: 80
                            text: modelData
                            selected: sheet.c.mode === index
                            onClicked: sheet.c.mode = index
                        }
                    }
                }
                RowLayout {
                    spacing: 8
                    Text { text: "Strength"; font.pixelSize: 11; color: Theme.secondaryText }
                    Slider {
                        objectName: "strengthSlider"
                        Layout.preferredWidth: 140
                        from: 0.2
                        to: 1.0
                        value: sheet.c.intensity
                        Accessible.name: "Strength"
                        onMoved: sheet.c.intensity = value
                        FocusRing {}
                    }
                }
                Item { Layout.fillWidth: true }
                SymbolButton {
                    objectName: "undoRegion"
                    text: "Undo"
                    symbol: "arrow.uturn.backward"
                    enabled: sheet.c.hasRegions
                    onClicked: sheet.c.undo()
                }
                SymbolButton {
                    objectName: "clearRegions"
                    text: "Clear"
                    symbol: "xmark"
                    enabled: sheet.c.hasRegions
                    onClicked: sheet.c.clear()
                }
                Text { objectName: "regionCount"; text: sheet.c.countText; font.pixelSize: 11; color: Theme.secondaryText }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
            Rectangle {
                id: area
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 160
                color: Qt.rgba(0, 0, 0, 0.06)
                clip: true
                MarkLayer {
                    id: marks
                    objectName: "markLayer"
                    readonly property size fitted: fitCanvas(Qt.size(area.width, area.height), sheet.c.aspect)
                    anchors.centerIn: parent
                    width: fitted.width
                    height: fitted.height
                    tool: MarkLayer.Rectangles
                    backdrop: sheet.c.previewImage
                    rects: sheet.c.rects
                    onRectDragged: (rect) => sheet.c.dragChanged(rect)
                    onRectFinished: (rect) => sheet.c.dragEnded(rect)
                    onDragCancelled: sheet.c.dragCancelled()
                    Accessible.role: Accessible.Canvas
                    Accessible.name: "Blur area \u2014 drag to select regions"
                    Accessible.description: "Drag across the image to mark a region to blur or pixelate."
                    BusyIndicator {
                        anchors.centerIn: parent
                        running: !marks.hasBackdrop
                        visible: running
                    }
                }
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Text {
                    Layout.fillWidth: true
                    text: "Drag to mark regions. The effect previews live and re-renders at full resolution on save."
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
