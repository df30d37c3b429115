import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf

// The four document-information fields, each a labelled line.
ColumnLayout {
    id: view
    required property PDFMetadataConfig config
    required property list<string> inputs

    GridLayout {
        Layout.fillWidth: true
        columns: 2
        rowSpacing: 8
        columnSpacing: 8

        Label { text: "Title"; font.pointSize: 12; opacity: 0.7; Layout.preferredWidth: 66 }
        TextField {
            objectName: "titleField"
            Layout.fillWidth: true
            font.pointSize: 12
            text: view.config.title
            onTextEdited: view.config.title = text
        }
        Label { text: "Author"; font.pointSize: 12; opacity: 0.7; Layout.preferredWidth: 66 }
        TextField {
            objectName: "authorField"
            Layout.fillWidth: true
            font.pointSize: 12
            text: view.config.author
            onTextEdited: view.config.author = text
        }
        Label { text: "Subject"; font.pointSize: 12; opacity: 0.7; Layout.preferredWidth: 66 }
        TextField {
            objectName: "subjectField"
            Layout.fillWidth: true
            font.pointSize: 12
            text: view.config.subject
            onTextEdited: view.config.subject = text
        }
        Label { text: "Keywords"; font.pointSize: 12; opacity: 0.7; Layout.preferredWidth: 66 }
        TextField {
            objectName: "keywordsField"
            Layout.fillWidth: true
            font.pointSize: 12
            placeholderText: "comma, separated"
            text: view.config.keywords
            onTextEdited: view.config.keywords = text
        }
    }
}
