import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Image

// The resize mode, then the one setting of that mode.
ColumnLayout {
    id: view
    required property ImageResizeConfig config
    required property list<string> inputs

    spacing: 10

    function focusFirstField() {
        if (modeButtons.count > 0) modeButtons.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    // A whole number of pixels for the configuration's field `setting`, written as it is typed
    // whenever the text reads as one, so Run (button or Return, which never reaches the field)
    // takes what the field shows. While typed in it keeps the person's text; once left or
    // entered it shows the value that will be used.
    component PixelField: TextField {
        id: field
        required property ImageResizeConfig config
        required property string setting
        validator: IntValidator {}
        function commit() {
            if (!acceptableInput) return
            let value = NaN
            try {
                value = Number.fromLocaleString(Qt.locale(), text)
            } catch (error) {
                return
            }
            if (Number.isInteger(value)) field.config[field.setting] = value
        }
        Binding on text {
            when: !field.activeFocus
            value: String(field.config[field.setting])
            restoreMode: Binding.RestoreNone
        }
        onTextEdited: commit()
        onEditingFinished: {
            commit()
            text = String(field.config[field.setting])
        }
    }

    Row {
        Accessible.name: "Resize mode"
        Repeater {
            id: modeButtons
            model: view.config.modeLabels
            delegate: Segment {
                text: modelData
                selected: view.config.mode === index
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
        PixelField {
            objectName: "longEdgeField"
            Layout.preferredWidth: 80
            placeholderText: "px"
            Accessible.name: "Longest side"
            config: view.config
            setting: "longEdge"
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
            FocusRing {}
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
        PixelField {
            objectName: "widthField"
            Layout.preferredWidth: 70
            placeholderText: "W"
            Accessible.name: "Width"
            config: view.config
            setting: "width"
        }
        Label { text: "×"; opacity: 0.6 }
        PixelField {
            objectName: "heightField"
            Layout.preferredWidth: 70
            placeholderText: "H"
            Accessible.name: "Height"
            config: view.config
            setting: "height"
        }
        Label { text: "px"; font.pixelSize: 12; opacity: 0.6 }
        Item { Layout.fillWidth: true }
    }
}
