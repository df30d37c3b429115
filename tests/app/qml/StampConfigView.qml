import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import ZintuTest

// A configuration view as operations provide them: bound to its configuration object.
ColumnLayout {
    id: view
    required property StampConfig config
    required property list<string> inputs

    RowLayout {
        spacing: 8
        Label { text: "Label" }
        TextField {
            objectName: "labelField"
            Layout.fillWidth: true
            text: view.config.label
            onTextEdited: view.config.label = text
        }
    }
}
