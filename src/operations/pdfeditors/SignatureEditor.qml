import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.PdfEditors

// A signature drawn on a pad and placed in a corner of one page.
Item {
    id: view
    property SignatureEditor controller: null
    signal cancelled()
    readonly property size minimumSize: Qt.size(600, 520)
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
            readonly property SignatureEditor c: view.controller
            spacing: 0

            Shortcut { sequences: ["Return", "Enter"]; enabled: sheet.c.canSave; onActivated: sheet.c.save() }
            Shortcut { sequences: [StandardKey.Undo]; enabled: sheet.c.hasInk; onActivated: sheet.c.undo() }

            EditorHeader {
                Layout.fillWidth: true
                title: sheet.c.title
                subtitle: sheet.c.fileName
                onCancel: view.cancelled()
            }
            EditorDivider {}
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 20
                spacing: 14
                Text {
                    Layout.fillWidth: true
                    visible: sheet.c.loadError !== ""
                    text: sheet.c.loadError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
                Text {
                    text: "Draw your signature"
                    font.pixelSize: 11
                    font.weight: Font.Medium
                    color: Theme.secondaryText
                }
                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: 200
                    radius: 10
                    color: Theme.regularMaterial
                    border.width: 1
                    border.color: Qt.rgba(1, 1, 1, 0.12)
                    Text {
                        anchors.centerIn: parent
                        visible: !sheet.c.hasInk
                        text: "Sign here"
                        font.pixelSize: 13
                        color: Theme.tertiaryText
                    }
                    MarkLayer {
                        id: pad
                        objectName: "markLayer"
                        anchors.fill: parent
                        tool: MarkLayer.Ink
                        inkColor: Theme.text
                        inkWidth: 2.5
                        strokes: {
                            const list = []
                            for (const s of sheet.c.padStrokes)
                                list.push({ points: s.points, width: s.width, color: Theme.text })
                            return list
                        }
                        onStrokeFinished: (points) => sheet.c.addStroke(points)
                        onWidthChanged: sheet.c.padSize = Qt.size(width, height)
                        onHeightChanged: sheet.c.padSize = Qt.size(width, height)
                        Component.onCompleted: sheet.c.padSize = Qt.size(width, height)
                        Accessible.role: Accessible.Canvas
                        Accessible.name: "Signature pad"
                        Accessible.description: "Draw your signature by dragging across this area."
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 10
                    RowLayout {
                        spacing: 12
                        Button {
                            objectName: "undoStroke"
                            text: "Undo"
                            ToolTip.text: "Undo last stroke"
                            ToolTip.visible: hovered
                            enabled: sheet.c.hasInk
                            onClicked: sheet.c.undo()
                            FocusRing {}
                        }
                        Button {
                            objectName: "clearStrokes"
                            text: "Clear"
                            enabled: sheet.c.hasInk
                            onClicked: sheet.c.clear()
                            FocusRing {}
                        }
                        Item { Layout.fillWidth: true }
                        Text { text: sheet.c.pageLabel; font.pixelSize: 12; color: Theme.text }
                        SpinBox {
                            objectName: "pageChoice"
                            from: 1
                            to: Math.max(sheet.c.pageCount, 1)
                            value: sheet.c.page
                            editable: true
                            Accessible.name: sheet.c.pageLabel
                            onValueModified: sheet.c.page = value
                        }
                    }
                    RowLayout {
                        spacing: 12
                        Text { text: "Corner"; font.pixelSize: 12; color: Theme.secondaryText }
                        Row {
                            Layout.preferredWidth: 180
                            Repeater {
                                // The order of the corners: bottom left, bottom right, top left, top right.
                                model: ["\u2199", "\u2198", "\u2196", "\u2197"]
                                Segment {
                                    required property string modelData
                                    required property int index
                                    width: 45
                                    text: modelData
                                    Accessible.name: ["Bottom left", "Bottom right", "Top left", "Top right"][index]
                                    selected: sheet.c.corner === index
                                    onClicked: sheet.c.corner = index
                                }
                            }
                        }
                        Item { Layout.fillWidth: true }
                        Text { text: "Size"; font.pixelSize: 12; color: Theme.secondaryText }
                        Slider {
                            objectName: "sizeSlider"
                            Layout.preferredWidth: 140
                            from: 12
                            to: 55
                            value: sheet.c.widthPercent
                            Accessible.name: "Size"
                            onMoved: sheet.c.widthPercent = value
                            FocusRing {}
                        }
                        Text {
                            Layout.preferredWidth: 36
                            text: sheet.c.widthText
                            font.pixelSize: 12
                            color: Theme.text
                        }
                    }
                }
                Item { Layout.fillHeight: true }
            }
            EditorDivider {}
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                Text {
                    text: "Visual signature only \u2014 not a cryptographic e-signature."
                    textFormat: Text.PlainText
                    font.pixelSize: 10
                    color: Theme.tertiaryText
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "saveButton"
                    // Plain text: a "&" would be taken for a shortcut mark.
                    text: "Place && Save"
                    Accessible.name: "Place & Save"
                    highlighted: true
                    enabled: sheet.c.canSave
                    onClicked: sheet.c.save()
                    FocusRing {}
                }
            }
        }
    }
}
