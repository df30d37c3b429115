import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image

// The resize mode, then the one setting of that mode.
ColumnLayout {
    id: view
    required property ImageResizeConfig config
    required property list<string> inputs

    spacing: 10

    Row {
        Accessible.name: "Resize mode"
        Repeater {
            model: view.config.modeLabels
            delegate: Button {
                text: modelData
                // The selection follows the configuration; a click only reports the choice.
                highlighted: view.config.mode === index
                onClicked: view.config.mode = index
            }
        }
    }

    RowLayout {
        objectName: "longEdgeRow"
        visible: view.config.mode === ImageResizeConfig.Mode.longestSide
        spacing: 8
        Layout.fillWidth: true
        Label { text: "Longest side"; font.pixelSize: 12 }
        Item { Layout.fillWidth: true }
        TextField {
            Layout.preferredWidth: 80
            placeholderText: "px"
            text: String(view.config.longEdge)
            validator: IntValidator {}
            onEditingFinished: if (acceptableInput) view.config.longEdge = parseInt(text)
        }
        Label { text: "px"; font.pixelSize: 12; opacity: 0.6 }
    }

    RowLayout {
        objectName: "percentRow"
        visible: view.config.mode === ImageResizeConfig.Mode.percent
        spacing: 10
        Layout.fillWidth: true
        Label { text: "Scale"; font.pixelSize: 12; Accessible.ignored: true }
        Slider {
            Layout.fillWidth: true
            from: 5
            to: 200
            stepSize: 5
            snapMode: Slider.SnapAlways
            value: view.config.percent
            onMoved: view.config.percent = value
            Accessible.name: "Scale"
            Accessible.description: view.config.percentText
        }
        Label {
            text: view.config.percentText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
    }

    RowLayout {
        objectName: "boxRow"
        visible: view.config.mode === ImageResizeConfig.Mode.fitBox
        spacing: 8
        Layout.fillWidth: true
        TextField {
            Layout.preferredWidth: 70
            placeholderText: "W"
            text: String(view.config.width)
            validator: IntValidator {}
            onEditingFinished: if (acceptableInput) view.config.width = parseInt(text)
        }
        Label { text: "×"; opacity: 0.6 }
        TextField {
            Layout.preferredWidth: 70
            placeholderText: "H"
            text: String(view.config.height)
            validator: IntValidator {}
            onEditingFinished: if (acceptableInput) view.config.height = parseInt(text)
        }
        Label { text: "px"; font.pixelSize: 12; opacity: 0.6 }
        Item { Layout.fillWidth: true }
    }
}
