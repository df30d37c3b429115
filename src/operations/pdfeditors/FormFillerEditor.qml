import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.PdfEditors

// The fields of one PDF's form, one row each, filled in and saved as a copy.
Item {
    id: view
    property FormFillerEditor controller: null
    signal cancelled()
    readonly property size minimumSize: Qt.size(640, 540)
    // In a smaller sheet the bars keep their height and the page area gives up the rest; below
    // this the sheet scrolls.
    readonly property size leastSize: content.item ? Qt.size(content.item.Layout.minimumWidth,
                                                             content.item.Layout.minimumHeight)
                                                   : minimumSize
    implicitWidth: minimumSize.width
    implicitHeight: minimumSize.height

    Loader {
        id: content
        anchors.fill: parent
        active: view.controller !== null
        focus: true
        sourceComponent: ColumnLayout {
            id: sheet
            readonly property FormFillerEditor c: view.controller
            spacing: 0

            Shortcut { sequences: ["Return", "Enter"]; enabled: sheet.c.canSave; onActivated: sheet.c.save() }

            // Typing goes to the first field once the fields are in, unless a control of the sheet
            // has the keys already.
            function focusFirstField() {
                const holder = view.Window.activeFocusItem
                if (holder && holder.activeFocusOnTab && Reveal.within(holder, sheet)) return
                for (let i = 0; i < fieldRows.count; ++i) {
                    const row = fieldRows.itemAt(i)
                    if (row && row.takeFocus()) return
                }
            }

            EditorHeader {
                Layout.fillWidth: true
                title: sheet.c.title
                subtitle: sheet.c.fileName
                onCancel: view.cancelled()
            }
            EditorDivider {}
            Item {
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 160

                readonly property string shownMessage: sheet.c.loadError !== "" ? sheet.c.loadError : sheet.c.message

                BusyIndicator {
                    anchors.centerIn: parent
                    running: !sheet.c.hasFields && parent.shownMessage === ""
                    visible: running
                }
                Text {
                    objectName: "formMessage"
                    anchors.fill: parent
                    anchors.margins: 40
                    visible: !sheet.c.hasFields && text !== ""
                    text: parent.shownMessage
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: 13
                    color: Theme.secondaryText
                }
                ScrollView {
                    id: scroller
                    anchors.fill: parent
                    visible: sheet.c.hasFields
                    ScrollBar.vertical.policy: ScrollBar.AlwaysOn
                    contentWidth: availableWidth
                    ColumnLayout {
                        x: 20
                        y: 20
                        width: scroller.availableWidth - 40
                        spacing: 14
                        Repeater {
                            id: fieldRows
                            // Read once when the fields arrive: edits go to the controller and
                            // the controls keep showing them.
                            model: sheet.c.fields
                            onItemAdded: (index) => { if (index === 0) Qt.callLater(sheet.focusFirstField) }
                            ColumnLayout {
                                id: fieldRow
                                required property var modelData
                                required property int index
                                Layout.fillWidth: true
                                spacing: 4
                                // The row's control takes the keys; false when it shows none.
                                function takeFocus() {
                                    for (const control of [textField, checkBox, choice]) {
                                        if (control.visible) {
                                            control.forceActiveFocus(Qt.TabFocusReason)
                                            return true
                                        }
                                    }
                                    return false
                                }
                                Text {
                                    text: fieldRow.modelData.name
                                    textFormat: Text.PlainText
                                    font.pixelSize: 11
                                    font.weight: Font.Medium
                                    color: Theme.secondaryText
                                    Accessible.ignored: true
                                }
                                TextField {
                                    id: textField
                                    visible: fieldRow.modelData.kind === "text"
                                    Layout.fillWidth: true
                                    text: fieldRow.modelData.text
                                    Accessible.name: fieldRow.modelData.name
                                    onTextEdited: sheet.c.setText(fieldRow.index, text)
                                    FocusRing {}
                                }
                                // The label above names it; the box's own name is for assistive
                                // tools only, so the name is not shown twice.
                                CheckBox {
                                    id: checkBox
                                    visible: fieldRow.modelData.kind === "checkbox"
                                    Accessible.name: fieldRow.modelData.name
                                    // Level with the label above it and the fields beside it.
                                    leftPadding: 0
                                    checked: fieldRow.modelData.isOn
                                    onToggled: sheet.c.setOn(fieldRow.index, checked)
                                    FocusRing {}
                                }
                                ComboBox {
                                    id: choice
                                    visible: fieldRow.modelData.kind === "choice" || fieldRow.modelData.kind === "radio"
                                    Layout.maximumWidth: 320
                                    Layout.fillWidth: true
                                    model: fieldRow.modelData.options
                                    currentIndex: fieldRow.modelData.options.indexOf(fieldRow.modelData.selection)
                                    Accessible.name: fieldRow.modelData.name
                                    onActivated: sheet.c.setSelection(fieldRow.index, currentText)
                                }
                            }
                        }
                        Item { implicitHeight: 6 }
                    }
                }
            }
            EditorDivider {}
            RowLayout {
                Layout.fillWidth: true
                Layout.margins: 14
                CheckBox {
                    objectName: "flattenToggle"
                    text: "Flatten (lock answers)"
                    font.pixelSize: 12
                    enabled: sheet.c.hasFields
                    checked: sheet.c.flatten
                    onToggled: sheet.c.flatten = checked
                    FocusRing {}
                }
                Item { Layout.fillWidth: true }
                Button {
                    objectName: "saveButton"
                    text: "Save"
                    highlighted: true
                    enabled: sheet.c.canSave
                    onClicked: sheet.c.save()
                    FocusRing {}
                }
            }
        }
    }
}
