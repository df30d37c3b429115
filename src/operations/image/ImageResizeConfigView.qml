import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

ColumnLayout {
    id: root
    property QtObject config
    // The input files as the configuration panel hands them (paths); the preview shows the first.
    property var inputs: []
    property var input: inputs.length > 0 ? inputs[0] : ""

    spacing: 10

    Row {
        Accessible.name: "Resize mode"
        Repeater {
            model: root.config ? root.config.modeLabels : []
            delegate: Button {
                text: modelData
                // The selection follows the configuration; a click only reports the choice.
                highlighted: root.config && root.config.mode === index
                onClicked: root.config.mode = index
            }
        }
    }

    RowLayout {
        visible: root.config && root.config.mode === 0
        spacing: 8
        Layout.fillWidth: true
        Label { text: "Longest side"; font.pixelSize: 12 }
        Item { Layout.fillWidth: true }
        TextField {
            Layout.preferredWidth: 80
            placeholderText: "px"
            text: root.config ? String(root.config.longEdge) : ""
            validator: IntValidator {}
            onEditingFinished: if (acceptableInput) root.config.longEdge = parseInt(text)
        }
        Label { text: "px"; font.pixelSize: 12; opacity: 0.6 }
    }

    RowLayout {
        visible: root.config && root.config.mode === 1
        spacing: 10
        Layout.fillWidth: true
        Label { text: "Scale"; font.pixelSize: 12; Accessible.ignored: true }
        Slider {
            Layout.fillWidth: true
            from: 5
            to: 200
            stepSize: 5
            snapMode: Slider.SnapAlways
            value: root.config ? root.config.percent : 50
            onMoved: root.config.percent = value
            Accessible.name: "Scale"
            Accessible.description: root.config ? root.config.percentText : ""
        }
        Label {
            text: root.config ? root.config.percentText : ""
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
    }

    RowLayout {
        visible: root.config && root.config.mode === 2
        spacing: 8
        Layout.fillWidth: true
        TextField {
            Layout.preferredWidth: 70
            placeholderText: "W"
            text: root.config ? String(root.config.width) : ""
            validator: IntValidator {}
            onEditingFinished: if (acceptableInput) root.config.width = parseInt(text)
        }
        Label { text: "×"; opacity: 0.6 }
        TextField {
            Layout.preferredWidth: 70
            placeholderText: "H"
            text: root.config ? String(root.config.height) : ""
            validator: IntValidator {}
            onEditingFinished: if (acceptableInput) root.config.height = parseInt(text)
        }
        Label { text: "px"; font.pixelSize: 12; opacity: 0.6 }
        Item { Layout.fillWidth: true }
    }
}
