import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A configuration view as operations provide them: bound to its configuration object.
RowLayout {
    property QtObject config: null
    property var inputs: []
    spacing: 8
    Label { text: "Label" }
    TextField {
        objectName: "labelField"
        Layout.fillWidth: true
        text: config ? config.label : ""
        onTextEdited: if (config) config.label = text
    }
}
