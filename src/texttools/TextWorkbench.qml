import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Qt.labs.qmlmodels
import Zintu.Ui
import Zintu.TextTools

// The sheet a text tool runs in: options, input, output, and copy or save. The controller decides
// everything; this view shows its state and reports what the person does.
Item {
    id: view
    property TextWorkbenchController controller: null
    // A save wrote these; the sheet stays open.
    signal saved(var urls)
    signal cancelled()
    implicitWidth: 680
    implicitHeight: 620

    Connections {
        target: view.controller
        function onSaved(urls) { view.saved(urls) }
        function onCancelled() { view.cancelled() }
        function onSaveLocationWanted(folder, suggestedName) {
            savePicker.saveFile(view.Window.window, "Save File", folder, suggestedName)
        }
    }

    // Without a chosen output folder, the desktop's own dialog asks where.
    FilePicker {
        id: savePicker
        objectName: "workbenchSavePicker"
        onFileChosen: url => { if (view.controller) view.controller.saveTo(url) }
    }

    // A pane's note when it shows only the first lines of its text.
    component PaneNote: Text {
        property string note: ""
        Layout.fillWidth: true
        visible: note !== ""
        text: note
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        font.pixelSize: 11
        color: Theme.secondaryText
    }

    Loader {
        id: content
        anchors.fill: parent
        active: view.controller !== null
        focus: true
        sourceComponent: sheet
    }

    // A pane's caption, in capitals.
    component SectionCaption: Text {
        property string title: ""
        text: title.toUpperCase()
        textFormat: Text.PlainText
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.6
        color: Theme.secondaryText
        Accessible.ignored: true
    }

    Component {
        id: sheet
        FocusScope {
            id: scope
            readonly property TextWorkbenchController c: view.controller
            readonly property font workbenchFont: Qt.font({ family: "monospace", pixelSize: Math.round(13 * Theme.textScale) })

            Component.onCompleted: Qt.callLater(() => {
                if (c.isGenerator) regenerate.forceActiveFocus(Qt.TabFocusReason)
                else if (c.wantsInputFocus()) inputArea.forceActiveFocus(Qt.TabFocusReason)
            })

            ColumnLayout {
                anchors.fill: parent
                anchors.margins: 18
                spacing: 14

                // Header: symbol, name, what the tool does, and Done (Escape).
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 12
                    Shortcut { sequence: "Escape"; onActivated: scope.c.done() }
                    Symbol { Layout.preferredWidth: 26; name: scope.c.toolIcon; size: 20; weight: Font.Medium; color: Theme.accent }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 1
                        Text { text: scope.c.toolName; textFormat: Text.PlainText; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.text }
                        Text {
                            Layout.fillWidth: true
                            text: scope.c.toolBlurb
                            textFormat: Text.PlainText
                            font.pixelSize: 11
                            color: Theme.secondaryText
                            elide: Text.ElideMiddle
                        }
                    }
                    Button { objectName: "doneButton"; text: "Done"; onClicked: scope.c.done(); Keys.onReturnPressed: clicked(); FocusRing {} }
                }

                Flickable {
                    objectName: "workbenchOptions"
                    visible: scope.c.hasControls
                    Layout.fillWidth: true
                    Layout.preferredHeight: optionsRow.implicitHeight + 4
                    contentWidth: optionsRow.implicitWidth
                    contentHeight: height
                    flickableDirection: Flickable.HorizontalFlick
                    boundsBehavior: Flickable.StopAtBounds
                    clip: true
                    Row {
                        id: optionsRow
                        y: 2
                        spacing: 14
                        Repeater {
                            model: scope.c.controls
                            delegate: DelegateChooser {
                                role: "kind"
                                DelegateChoice {
                                    roleValue: "toggle"
                                    CheckBox {
                                        required property var model
                                        objectName: "option-" + model.key
                                        text: model.label
                                        font.pixelSize: 12
                                        checked: model.checked
                                        onToggled: scope.c.setOption(model.key, checked ? "true" : "false")
                                        FocusRing {}
                                    }
                                }
                                DelegateChoice {
                                    roleValue: "choice"
                                    Row {
                                        id: choiceRow
                                        required property string key
                                        required property string label
                                        required property var options
                                        required property string text
                                        spacing: 6
                                        Label {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: choiceRow.label
                                            font.pixelSize: 12
                                            color: Theme.secondaryText
                                            Accessible.ignored: true
                                        }
                                        ComboBox {
                                            objectName: "option-" + choiceRow.key
                                            model: choiceRow.options
                                            currentIndex: choiceRow.options.indexOf(choiceRow.text)
                                            implicitContentWidthPolicy: ComboBox.WidestText
                                            Accessible.name: choiceRow.label
                                            onActivated: (index) => scope.c.setOption(choiceRow.key, choiceRow.options[index])
                                        }
                                    }
                                }
                                DelegateChoice {
                                    roleValue: "stepper"
                                    Row {
                                        id: stepperRow
                                        required property string key
                                        required property string label
                                        required property int low
                                        required property int high
                                        required property int number
                                        spacing: 6
                                        Label {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: stepperRow.label
                                            font.pixelSize: 12
                                            color: Theme.secondaryText
                                            Accessible.ignored: true
                                        }
                                        SpinBox {
                                            objectName: "option-" + stepperRow.key
                                            from: stepperRow.low
                                            to: stepperRow.high
                                            value: stepperRow.number
                                            editable: true
                                            font.pixelSize: 12
                                            font.weight: Font.Medium
                                            Accessible.name: stepperRow.label
                                            onValueModified: scope.c.setOption(stepperRow.key, String(value))
                                        }
                                    }
                                }
                                DelegateChoice {
                                    roleValue: "field"
                                    Row {
                                        id: fieldRow
                                        required property string key
                                        required property string label
                                        required property string placeholder
                                        required property string text
                                        spacing: 6
                                        Label {
                                            anchors.verticalCenter: parent.verticalCenter
                                            text: fieldRow.label
                                            font.pixelSize: 12
                                            color: Theme.secondaryText
                                            Accessible.ignored: true
                                        }
                                        TextField {
                                            objectName: "option-" + fieldRow.key
                                            width: 140
                                            font.pixelSize: 12
                                            placeholderText: fieldRow.placeholder
                                            text: fieldRow.text
                                            Accessible.name: fieldRow.label
                                            onTextEdited: scope.c.setOption(fieldRow.key, text)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }

                RowLayout {
                    visible: scope.c.isGenerator
                    Button {
                        id: regenerate
                        objectName: "regenerateButton"
                        text: "Regenerate"
                        onClicked: scope.c.regenerate()
                        Keys.onReturnPressed: clicked()
                        FocusRing {}
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    spacing: 12

                    // Input pane
                    ColumnLayout {
                        visible: !scope.c.isGenerator
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredHeight: 1
                        spacing: 6
                        RowLayout {
                            spacing: 8
                            SectionCaption { title: "Input" }
                            Item { Layout.fillWidth: true }
                            PlainButton { objectName: "clearButton"; symbol: "xmark.circle"; help: "Clear"; Accessible.name: "Clear"; onClicked: scope.c.clearInput() }
                            PlainButton { objectName: "pasteButton"; symbol: "doc.on.clipboard"; help: "Paste"; Accessible.name: "Paste"; onClicked: scope.c.paste() }
                            PlainButton { objectName: "sampleButton"; visible: scope.c.hasSample; symbol: "text.append"; help: "Load a sample"; Accessible.name: "Sample"; onClicked: scope.c.loadSample() }
                        }
                        Rectangle {
                            id: inputFrame
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            radius: 9
                            color: Qt.rgba(Theme.windowColor.r, Theme.windowColor.g, Theme.windowColor.b, 0.5)
                            border.width: 1
                            border.color: Theme.divider
                            // The text areas have no frame of their own: the box's frame shows their focus.
                            FocusRing { control: inputArea; around: inputFrame }
                            ScrollView {
                                anchors.fill: parent
                                anchors.margins: 6
                                TextArea {
                                    id: inputArea
                                    objectName: "workbenchInput"
                                    text: scope.c.inputDisplay
                                    readOnly: scope.c.inputShortened
                                    font: scope.workbenchFont
                                    wrapMode: TextEdit.Wrap
                                    textFormat: TextEdit.PlainText
                                    selectByMouse: true
                                    background: null
                                    Accessible.name: "Input"
                                    ParagraphDirections { document: inputArea.textDocument }
                                    // A read-only editor keeps Escape from the sheet's shortcut.
                                    Keys.onEscapePressed: scope.c.done()
                                    onTextChanged: if (!scope.c.inputShortened && text !== scope.c.inputDisplay) scope.c.input = text
                                    // Pasted text goes to the controller first: the pane then shows
                                    // no more of it than it can lay out.
                                    Keys.onPressed: (event) => {
                                        if (!event.matches(StandardKey.Paste)) {
                                            event.accepted = false
                                            return
                                        }
                                        const at = scope.c.pasteInto(selectionStart, selectionEnd)
                                        cursorPosition = Math.min(at, length)
                                        event.accepted = true
                                    }
                                    // Tab leaves the editor, so the sheet works from the keyboard.
                                    Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                                    Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                                    Text {
                                        x: 5
                                        y: 8
                                        visible: inputArea.text.length === 0
                                        text: scope.c.inputPlaceholder
                                        font: scope.workbenchFont
                                        color: Theme.tertiaryText
                                    }
                                }
                            }
                        }
                        PaneNote { objectName: "workbenchInputNote"; note: scope.c.inputNote }
                    }

                    // Output pane
                    ColumnLayout {
                        Layout.fillWidth: true
                        Layout.fillHeight: true
                        Layout.preferredHeight: 1
                        spacing: 6
                        RowLayout {
                            spacing: 8
                            SectionCaption { title: "Output" }
                            Item { Layout.fillWidth: true }
                            PlainButton { symbol: "doc.on.doc"; help: "Copy output"; Accessible.name: "Copy"; enabled: scope.c.canCopy; onClicked: scope.c.copyOutput() }
                        }
                        Rectangle {
                            id: outputFrame
                            Layout.fillWidth: true
                            Layout.fillHeight: true
                            radius: 9
                            color: Qt.rgba(Theme.windowColor.r, Theme.windowColor.g, Theme.windowColor.b, 0.5)
                            border.width: 1
                            border.color: Theme.divider
                            FocusRing { control: outputArea; around: outputFrame }
                            ScrollView {
                                anchors.fill: parent
                                anchors.margins: 6
                                TextArea {
                                    id: outputArea
                                    objectName: "workbenchOutput"
                                    readOnly: true
                                    text: scope.c.outputDisplay
                                    color: scope.c.hasError ? Theme.red : Theme.text
                                    opacity: scope.c.busy && !scope.c.hasError ? 0.6 : 1.0
                                    font: scope.workbenchFont
                                    wrapMode: TextEdit.Wrap
                                    textFormat: TextEdit.PlainText
                                    selectByMouse: !scope.c.hasError
                                    padding: 4
                                    background: null
                                    Accessible.name: "Output"
                                    ParagraphDirections { document: outputArea.textDocument }
                                    Keys.onEscapePressed: scope.c.done()
                                    Keys.onTabPressed: (event) => { nextItemInFocusChain(true).forceActiveFocus(Qt.TabFocusReason); event.accepted = true }
                                    Keys.onBacktabPressed: (event) => { nextItemInFocusChain(false).forceActiveFocus(Qt.BacktabFocusReason); event.accepted = true }
                                }
                            }
                        }
                        PaneNote { objectName: "workbenchOutputNote"; note: scope.c.outputNote }
                    }
                }

                RowLayout {
                    spacing: 10
                    Text {
                        objectName: "workbenchStats"
                        visible: scope.c.stats !== ""
                        text: scope.c.stats
                        font.pixelSize: 11
                        color: Theme.tertiaryText
                    }
                    Item { Layout.fillWidth: true }
                    Button {
                        objectName: "copyButton"
                        text: "Copy"
                        enabled: scope.c.canCopy
                        onClicked: scope.c.copyOutput()
                        Keys.onReturnPressed: clicked()
                        FocusRing {}
                    }
                    Button {
                        objectName: "saveButton"
                        text: "Save File"
                        enabled: scope.c.canSave
                        onClicked: scope.c.saveOutput()
                        Keys.onReturnPressed: clicked()
                        FocusRing {}
                    }
                }
            }
        }
    }
}
