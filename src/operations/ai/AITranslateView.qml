import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Ai

// A document's text, or typed text, translated on this computer.
Item {
    id: view
    property TranslateEditor controller: null
    signal cancelled()
    readonly property size minimumSize: Qt.size(620, 520)
    implicitWidth: 660
    implicitHeight: minimumSize.height

    // Typing goes into the source as the sheet opens, however it was opened.
    function focusFirstField() { if (content.item) content.item.focusSource() }

    Loader {
        id: content
        anchors.fill: parent
        active: view.controller !== null
        focus: true
        sourceComponent: ColumnLayout {
            id: sheet
            readonly property TranslateEditor c: view.controller
            readonly property bool staleShown: sheet.c.stale
            spacing: 14

            function focusSource() { source.forceActiveFocus(Qt.OtherFocusReason) }
            // After the sheet around it has opened and taken the focus for itself.
            Component.onCompleted: Qt.callLater(sheet.focusSource)

            Connections {
                target: sheet.c
                function onCancelled() { view.cancelled() }
                function onSaveLocationWanted(folder, suggestedName) {
                    savePicker.saveFile(view.Window.window, "Save Translation", folder, suggestedName)
                }
            }
            FilePicker {
                id: savePicker
                objectName: "translationSavePicker"
                onFileChosen: url => sheet.c.saveTo(url)
            }
            // Ctrl+Return translates from anywhere in the sheet, the source box included.
            Shortcut { sequences: ["Ctrl+Return", "Ctrl+Enter"]; enabled: sheet.c.canTranslate; onActivated: sheet.c.translate() }
            Shortcut { sequence: StandardKey.Save; enabled: sheet.c.output !== "" && !sheet.c.saving; onActivated: sheet.c.save() }

            EditorHeader {
                Layout.fillWidth: true
                title: sheet.c.title
                subtitle: sheet.c.subtitle
                onCancel: sheet.c.done()
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 8
                Text { text: "To"; textFormat: Text.PlainText; font.pixelSize: 12; color: Theme.secondaryText }
                ComboBox {
                    id: picker
                    objectName: "targetPicker"
                    Accessible.name: "Translate to"
                    Layout.maximumWidth: 240
                    Layout.preferredWidth: 200
                    model: sheet.c.languages
                    textRole: "name"
                    valueRole: "code"
                    // Follows the target and the list, which arrives after the sheet opens.
                    currentIndex: {
                        const languages = sheet.c.languages
                        for (let i = 0; i < languages.length; ++i)
                            if (languages[i].code === sheet.c.target) return i
                        return -1
                    }
                    onActivated: sheet.c.target = currentValue
                }
                Button {
                    objectName: "translateButton"
                    text: "Translate"
                    highlighted: true
                    enabled: sheet.c.canTranslate
                    onClicked: sheet.c.translate()
                    FocusRing {}
                }
                Button {
                    objectName: "stopButton"
                    text: "Stop"
                    visible: sheet.c.working
                    onClicked: sheet.c.stop()
                    FocusRing {}
                }
                WaitNote {
                    objectName: "translateWait"
                    visible: running
                    running: sheet.c.working || sheet.c.loading
                    text: sheet.c.working ? "Translating\u2026" : "Loading\u2026"
                }
                Item { Layout.fillWidth: true }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 4
                Text { text: "Source"; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.secondaryText }
                Rectangle {
                    id: sourceFrame
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 120
                    radius: 9
                    color: Theme.regularMaterial
                    border.width: 1
                    border.color: Theme.cardBorder
                    // The text area has no frame of its own: the box's frame shows its focus.
                    FocusRing { control: source; around: sourceFrame }
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 6
                        TextArea {
                            id: source
                            objectName: "sourceText"
                            Accessible.name: "Source"
                            ParagraphDirections { document: source.textDocument }
                            focus: true
                            text: sheet.c.input
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 13
                            color: Theme.text
                            background: null
                            // Tab moves on to the next control; the source takes no tabs.
                            KeyNavigation.priority: KeyNavigation.BeforeItem
                            KeyNavigation.tab: translation
                            onTextChanged: if (text !== sheet.c.input) sheet.c.input = text
                        }
                    }
                }
            }
            ColumnLayout {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                spacing: 4
                RowLayout {
                    spacing: 6
                    Text { text: "Translation"; textFormat: Text.PlainText; font.pixelSize: 11; font.weight: Font.DemiBold; color: Theme.secondaryText }
                    Text {
                        objectName: "staleNote"
                        visible: text !== ""
                        text: sheet.c.note
                        textFormat: Text.PlainText
                        font.pixelSize: 10
                        color: Theme.secondaryText
                    }
                }
                Rectangle {
                    id: translationFrame
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 120
                    radius: 9
                    color: Theme.regularMaterial
                    border.width: 1
                    border.color: Theme.cardBorder
                    FocusRing { control: translation; around: translationFrame }
                    ScrollView {
                        anchors.fill: parent
                        anchors.margins: 6
                        // A stale translation dims, its frame and focus ring do not.
                        opacity: sheet.staleShown ? 0.55 : 1
                        TextArea {
                            id: translation
                            objectName: "translationText"
                            Accessible.name: "Translation"
                            ParagraphDirections { document: translation.textDocument }
                            readOnly: true
                            selectByMouse: true
                            activeFocusOnTab: true
                            // A read-only text area keeps the sheet's shortcuts for itself:
                            // Ctrl+Return translates and Save saves from here too.
                            Keys.onPressed: event => {
                                if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                        && (event.modifiers & Qt.ControlModifier) && sheet.c.canTranslate) {
                                    sheet.c.translate()
                                    event.accepted = true
                                } else if (event.matches(StandardKey.Save) && sheet.c.output !== "" && !sheet.c.saving) {
                                    sheet.c.save()
                                    event.accepted = true
                                }
                            }
                            text: sheet.c.output
                            placeholderText: "Translation appears here"
                            placeholderTextColor: Theme.tertiaryText
                            textFormat: TextEdit.PlainText
                            wrapMode: TextEdit.Wrap
                            font.pixelSize: 13
                            color: Theme.text
                            background: null
                        }
                    }
                }
            }
            RowLayout {
                Layout.fillWidth: true
                Layout.leftMargin: 18
                Layout.rightMargin: 18
                Layout.bottomMargin: 18
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "copyButton"
                    enabled: sheet.c.output !== ""
                    onClicked: sheet.c.copy()
                    Accessible.name: "Copy"
                    contentItem: Row {
                        spacing: 4
                        Symbol { name: "doc.on.doc"; size: 12; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Copy"; textFormat: Text.PlainText; color: Theme.text; anchors.verticalCenter: parent.verticalCenter }
                    }
                    FocusRing {}
                }
                Button {
                    objectName: "saveButton"
                    highlighted: true
                    enabled: sheet.c.output !== "" && !sheet.c.saving
                    onClicked: sheet.c.save()
                    Accessible.name: "Save"
                    contentItem: Row {
                        spacing: 4
                        Symbol { name: "square.and.arrow.down"; size: 12; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Save"; textFormat: Text.PlainText; color: Theme.text; anchors.verticalCenter: parent.verticalCenter }
                    }
                    FocusRing {}
                }
            }
        }
    }
}
