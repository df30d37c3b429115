import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Zintu.Image
import Zintu.Ui

// The mark (a text in a colour, or a chosen picture) on a preview of the first input, its place
// on a three-by-three grid or tiled, its opacity and its size.
ColumnLayout {
    id: view
    required property ImageWatermarkConfig config
    required property list<string> inputs
    readonly property var grid: ["↖", "↑", "↗", "←", "•", "→", "↙", "↓", "↘"]

    spacing: 10

    function focusFirstField() {
        if (kinds.count > 0) kinds.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    LiveAdjustPreviewView {
        Layout.fillWidth: true
        Layout.preferredHeight: 220
        input: view.inputs.length > 0 ? view.inputs[0] : ""
        config: view.config
    }

    Row {
        Accessible.name: "Kind"
        Repeater {
            id: kinds
            model: ["Text", "Image"]
            delegate: Segment {
                text: modelData
                selected: view.config.kind === modelData
                onClicked: view.config.kind = modelData
            }
        }
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        visible: view.config.kind === "Text"
        TextField {
            objectName: "watermarkText"
            Layout.fillWidth: true
            font.pixelSize: 12
            text: view.config.text
            onTextEdited: view.config.text = text
            Accessible.name: "Watermark text"
        }
        ColorButton {
            objectName: "textColor"
            text: "Text Color"
            swatchColor: view.config.textColor
            onClicked: colorDialog.open()
        }
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        visible: view.config.kind === "Image"
        Button {
            objectName: "chooseImage"
            text: "Choose Image…"
            font.pixelSize: 11
            onClicked: imagePicker.openFile(view.Window.window, "Choose Image",
                                            ["Images (*.png *.jpg *.jpeg *.webp *.gif *.tif *.tiff *.heic *.heif *.avif *.svg)",
                                             "All files (*)"])
            FocusRing {}
        }
        Label {
            objectName: "imageName"
            Layout.fillWidth: true
            text: view.config.watermarkName === "" ? "No image chosen" : view.config.watermarkName
            font.pixelSize: 11
            color: Theme.secondaryText
            elide: Text.ElideMiddle
            maximumLineCount: 1
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Item {
            Layout.preferredWidth: 90
            Layout.preferredHeight: positions.implicitHeight
            Grid {
                id: positions
                anchors.horizontalCenter: parent.horizontalCenter
                columns: 3
                spacing: 4
                Accessible.name: "Position"
                Repeater {
                    model: view.grid
                    delegate: PositionButton {
                        width: 26
                        glyph: modelData
                        textSize: 12
                    }
                }
            }
        }
        PositionButton {
            width: 44
            glyph: "Tile"
            textSize: 11
        }
        Item { Layout.fillWidth: true }
    }

    AdjustSlider {
        Layout.fillWidth: true
        label: "Opacity"
        from: 0.05
        to: 1
        format: "%.2f"
        value: view.config.opacity
        onMoved: (v) => view.config.opacity = v
    }
    AdjustSlider {
        Layout.fillWidth: true
        label: "Size"
        from: 0.08
        to: 0.6
        format: "%.2f"
        value: view.config.scale
        onMoved: (v) => view.config.scale = v
    }

    component PositionButton: AbstractButton {
        id: cell
        property string glyph
        property real textSize: 12
        readonly property bool chosen: view.config.position === glyph
        height: 22
        focusPolicy: Qt.StrongFocus
        Accessible.role: Accessible.RadioButton
        Accessible.name: glyph
        Accessible.checkable: true
        Accessible.checked: chosen
        onClicked: view.config.position = glyph
        Keys.onReturnPressed: clicked()
        Keys.onEnterPressed: clicked()
        Keys.onSpacePressed: clicked()
        background: Rectangle {
            radius: 5
            color: cell.chosen ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                               : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g, Theme.secondaryText.b, 0.1)
        }
        contentItem: Text {
            text: cell.glyph
            font.pixelSize: cell.textSize
            color: Theme.text
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
        }
        FocusRing { radius: 5 }
    }

    ColorDialog {
        id: colorDialog
        selectedColor: view.config.textColor
        onAccepted: view.config.textColor = selectedColor
    }
    FilePicker {
        id: imagePicker
        objectName: "imagePicker"
        onFileChosen: url => view.config.chooseImage(url)
    }
}
