import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// What each label says, where it goes, and the first number.
ColumnLayout {
    id: view
    required property PDFPageNumbersConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        if (formats.count > 0) formats.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Row {
        Accessible.name: "Format"
        Repeater {
            id: formats
            model: view.config.formatLabels
            delegate: Segment {
                text: modelData
                selected: view.config.format === index
                onClicked: view.config.format = index
            }
        }
    }
    Row {
        Accessible.name: "Position"
        Repeater {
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
        Label {
            // The number is the spin box's own.
            text: "Start at"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        SpinBox {
            objectName: "startAt"
            from: 0
            to: 100000
            editable: true
            value: view.config.start
            onValueModified: view.config.start = value
            Accessible.name: view.config.startText
        }
        TextField {
            objectName: "batesPrefix"
            visible: view.config.format === PDFPageNumbersConfig.Format.bates
            placeholderText: "Prefix"
            font.pixelSize: 12
            text: view.config.batesPrefix
            Layout.preferredWidth: 120
            Accessible.name: "Prefix"
            onTextEdited: view.config.batesPrefix = text
            onEditingFinished: view.config.batesPrefix = text
        }
    }
}
