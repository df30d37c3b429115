import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf

// The four document-information fields, each a labelled line. The labels' column is as wide as
// the widest label, whatever the font, and the fields take the rest.
ColumnLayout {
    id: view
    required property PDFMetadataConfig config
    required property list<string> inputs

    function focusFirstField() { titleField.forceActiveFocus(Qt.TabFocusReason) }

    component Caption: Label {
        font.pixelSize: 12
        opacity: 0.7
        Layout.minimumWidth: implicitWidth
        Accessible.ignored: true
    }

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        rowSpacing: 8
        columnSpacing: 8

        Caption { text: "Title" }
        TextField {
            id: titleField
            objectName: "titleField"
            Layout.fillWidth: true
            font.pixelSize: 12
            Accessible.name: "Title"
            text: view.config.title
            onTextEdited: view.config.title = text
            onEditingFinished: view.config.title = text
        }
        Caption { text: "Author" }
        TextField {
            objectName: "authorField"
            Layout.fillWidth: true
            font.pixelSize: 12
            Accessible.name: "Author"
            text: view.config.author
            onTextEdited: view.config.author = text
            onEditingFinished: view.config.author = text
        }
        Caption { text: "Subject" }
        TextField {
            objectName: "subjectField"
            Layout.fillWidth: true
            font.pixelSize: 12
            Accessible.name: "Subject"
            text: view.config.subject
            onTextEdited: view.config.subject = text
            onEditingFinished: view.config.subject = text
        }
        Caption { text: "Keywords" }
        TextField {
            objectName: "keywordsField"
            Layout.fillWidth: true
            font.pixelSize: 12
            Accessible.name: "Keywords"
            placeholderText: "comma, separated"
            text: view.config.keywords
            onTextEdited: view.config.keywords = text
            onEditingFinished: view.config.keywords = text
        }
    }
}
