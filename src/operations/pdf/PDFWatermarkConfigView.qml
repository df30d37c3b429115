import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// The text, where it goes, how large and how strong.
ColumnLayout {
    id: view
    required property PDFWatermarkConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() { textField.forceActiveFocus(Qt.TabFocusReason) }

    // Captions, sliders and values line up with every other panel's slider rows.
    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Text"
            font.pixelSize: 11
            opacity: 0.6
            Layout.preferredWidth: 76
            Accessible.ignored: true
        }
        TextField {
            id: textField
            objectName: "watermarkText"
            Layout.fillWidth: true
            placeholderText: "CONFIDENTIAL"
            font.pixelSize: 12
            text: view.config.text
            Accessible.name: "Text"
            Accessible.description: textProblem.text
            onTextEdited: view.config.text = text
            onEditingFinished: view.config.text = text
        }
    }
    Label {
        id: textProblem
        objectName: "textProblem"
        visible: text !== ""
        text: view.config.problem
        color: Theme.tint("warning")
        font.pixelSize: 10
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }

    Row {
        Accessible.name: "Position"
        Repeater {
            id: positions
            model: view.config.positionLabels
            delegate: Segment {
                text: modelData
                selected: view.config.position === index
                onClicked: view.config.position = index
            }
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Size"
            font.pixelSize: 11
            opacity: 0.6
            Layout.preferredWidth: 76
            Accessible.ignored: true
        }
        Slider {
            objectName: "sizeSlider"
            Layout.fillWidth: true
            from: 18
            to: 120
            stepSize: 2
            snapMode: Slider.SnapAlways
            value: view.config.fontSize
            onMoved: view.config.fontSize = value
            Accessible.name: "Size"
            Accessible.description: view.config.sizeText
            FocusRing {}
        }
        Label {
            text: view.config.sizeText
            font.pixelSize: 11
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 48
            Accessible.ignored: true
        }
    }

    RowLayout {
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Opacity"
            font.pixelSize: 11
            opacity: 0.6
            Layout.preferredWidth: 76
            Accessible.ignored: true
        }
        Slider {
            objectName: "opacitySlider"
            Layout.fillWidth: true
            from: 0.05
            to: 1
            value: view.config.opacity
            onMoved: view.config.opacity = value
            Accessible.name: "Opacity"
            Accessible.description: view.config.opacityText
            FocusRing {}
        }
        Label {
            text: view.config.opacityText
            font.pixelSize: 11
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 48
            Accessible.ignored: true
        }
    }
}
