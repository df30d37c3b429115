import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Dialogs
import Zintu.Ui
import Zintu.Video

// The text and its colour, its place on a three-by-three grid, its opacity and its size.
ColumnLayout {
    id: view
    required property VideoWatermarkConfig config
    required property list<string> inputs
    readonly property var grid: ["↖", "↑", "↗", "←", "•", "→", "↙", "↓", "↘"]

    spacing: 10

    function focusFirstField() {
        watermarkText.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 8
        Layout.fillWidth: true
        TextField {
            id: watermarkText
            objectName: "watermarkText"
            Layout.fillWidth: true
            font.pixelSize: 12
            placeholderText: "Watermark text"
            text: view.config.text
            onTextEdited: view.config.text = text
            Accessible.name: "Watermark text"
        }
        ColorButton {
            objectName: "textColor"
            text: "Text Color"
            swatchColor: view.config.color
            onClicked: colorDialog.open()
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
                    delegate: AbstractButton {
                        id: cell
                        readonly property bool chosen: view.config.position === modelData
                        width: 26
                        height: 22
                        focusPolicy: Qt.StrongFocus
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData
                        Accessible.checkable: true
                        Accessible.checked: chosen
                        onClicked: view.config.position = modelData
                        Keys.onReturnPressed: clicked()
                        Keys.onEnterPressed: clicked()
                        Keys.onSpacePressed: clicked()
                        background: Rectangle {
                            radius: 5
                            color: cell.chosen ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.25)
                                               : Qt.rgba(Theme.secondaryText.r, Theme.secondaryText.g,
                                                         Theme.secondaryText.b, 0.1)
                        }
                        contentItem: Text {
                            text: modelData
                            font.pixelSize: 12
                            color: Theme.text
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        FocusRing { radius: 5 }
                    }
                }
            }
        }
        Item { Layout.fillWidth: true }
    }

    AdjustSlider {
        Layout.fillWidth: true
        label: "Opacity"
        from: 0.1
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

    ColorDialog {
        id: colorDialog
        selectedColor: view.config.color
        onAccepted: view.config.color = selectedColor
    }
}
