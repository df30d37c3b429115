import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Image

// The four descriptive fields, each a labelled line, filled from the image when the panel opens.
ColumnLayout {
    id: view
    required property EditMetadataConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() { descriptionField.forceActiveFocus(Qt.TabFocusReason) }

    component Caption: Label {
        font.pixelSize: 12
        opacity: 0.6
        Layout.preferredWidth: 80
        Accessible.ignored: true
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        rowSpacing: 8
        columnSpacing: 8

        Caption { text: "Description" }
        TextField {
            id: descriptionField
            objectName: "descriptionField"
            Layout.fillWidth: true
            font.pixelSize: 12
            Accessible.name: "Description"
            text: view.config.imageDescription
            onTextEdited: view.config.imageDescription = text
        }
        Caption { text: "Artist" }
        TextField {
            objectName: "artistField"
            Layout.fillWidth: true
            font.pixelSize: 12
            Accessible.name: "Artist"
            text: view.config.artist
            onTextEdited: view.config.artist = text
        }
        Caption { text: "Copyright" }
        TextField {
            objectName: "copyrightField"
            Layout.fillWidth: true
            font.pixelSize: 12
            Accessible.name: "Copyright"
            text: view.config.copyrightNotice
            onTextEdited: view.config.copyrightNotice = text
        }
        Caption { text: "Keywords" }
        TextField {
            objectName: "keywordsField"
            Layout.fillWidth: true
            font.pixelSize: 12
            placeholderText: "comma, separated"
            Accessible.name: "Keywords"
            text: view.config.keywords
            onTextEdited: view.config.keywords = text
        }
    }
}
