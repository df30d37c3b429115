import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Vector
import Zintu.Ui

// The format, and for bitmaps the scale, 1× to 4×.
ColumnLayout {
    id: view
    required property EPSConvertConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (formats.count > 0) formats.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        objectName: "formatPicker"
        Accessible.name: "Format"
        Repeater {
            id: formats
            model: view.config.formatNames
            delegate: Segment {
                text: modelData
                selected: view.config.formatName === modelData
                onClicked: view.config.formatName = modelData
            }
        }
    }

    RowLayout {
        visible: view.config.formatName === "PNG"
        spacing: 10
        Label {
            text: "Scale"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        Item { Layout.fillWidth: true }
        Label {
            text: Math.max(1, Math.min(4, view.config.scale)) + "×"
            font.pixelSize: 12
            color: Theme.secondaryText
            Accessible.ignored: true
        }
        SpinBox {
            id: scale
            objectName: "scale"
            from: 1
            to: 4
            stepSize: 1
            value: Math.max(1, Math.min(4, view.config.scale))
            onValueModified: view.config.scale = value
            Accessible.name: "Scale " + value + "×"
        }
    }
}
