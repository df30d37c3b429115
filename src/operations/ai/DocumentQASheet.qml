import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Ai

// Questions about one document, answered as a chat by the on-device model.
Item {
    id: view
    property DocumentQAEditor controller: null
    signal cancelled()
    readonly property size minimumSize: Qt.size(620, 540)
    // In a smaller sheet the bars keep their height and the page area gives up the rest; below
    // this the sheet scrolls.
    readonly property size leastSize: content.item ? Qt.size(content.item.Layout.minimumWidth,
                                                             content.item.Layout.minimumHeight)
                                                   : minimumSize
    implicitWidth: 660
    implicitHeight: minimumSize.height

    // Why the sheet has nothing to offer but Done, centred in the room the chat would take.
    component Notice: ColumnLayout {
        id: notice
        property string symbol
        property string title
        property string message
        property string messageName
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.margins: 18
        spacing: 10
        Item { Layout.fillHeight: true }
        Symbol { Layout.alignment: Qt.AlignHCenter; name: notice.symbol; size: 36 }
        Text {
            Layout.alignment: Qt.AlignHCenter
            text: notice.title
            font.pixelSize: 17
            font.weight: Font.DemiBold
            color: Theme.text
        }
        Text {
            objectName: notice.messageName
            Layout.fillWidth: true
            text: notice.message
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            font.pixelSize: 13
            color: Theme.secondaryText
        }
        Item { Layout.fillHeight: true }
    }

    Loader {
        id: content
        anchors.fill: parent
        active: view.controller !== null
        focus: true
        sourceComponent: ColumnLayout {
            id: sheet
            readonly property DocumentQAEditor c: view.controller
            readonly property bool unavailable: c.availabilityKnown && !c.available
            readonly property bool unreadable: !unavailable && c.unreadableMessage !== ""
            spacing: 0

            EditorHeader {
                Layout.fillWidth: true
                title: sheet.c.title
                subtitle: sheet.c.docName !== "" ? sheet.c.docName : "On-device · nothing leaves your computer."
                onCancel: view.cancelled()
            }
            Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: Theme.divider }

            // No model: why, and nothing else to do but Done.
            Notice {
                objectName: "unavailable"
                visible: sheet.unavailable
                symbol: "sparkles"
                title: "On-device AI required"
                message: sheet.c.unavailableMessage
                messageName: "unavailableMessage"
            }
            // A document that could not be read, or holds no text: why, and nothing to ask.
            Notice {
                objectName: "unreadable"
                visible: sheet.unreadable
                symbol: "exclamationmark.triangle.fill"
                title: "Can't ask about this document"
                message: sheet.c.unreadableMessage
                messageName: "unreadableMessage"
            }

            ColumnLayout {
                visible: !sheet.unavailable && !sheet.unreadable
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.margins: 18
                spacing: 12

                Rectangle {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    Layout.minimumHeight: 120
                    radius: 10
                    color: Qt.rgba(Theme.windowColor.r, Theme.windowColor.g, Theme.windowColor.b, 0.5)
                    border.width: 1
                    border.color: Theme.divider

                    ListView {
                        id: chat
                        objectName: "chat"
                        anchors.fill: parent
                        anchors.margins: 4
                        clip: true
                        spacing: 10
                        model: sheet.c.messages
                        ScrollBar.vertical: ScrollBar {}
                        // The newest message in view, its bottom edge at the bottom.
                        onCountChanged: Qt.callLater(() => { if (count > 0) positionViewAtIndex(count - 1, ListView.End) })

                        header: Text {
                            width: chat.width
                            height: chat.count === 0 ? implicitHeight + 16 : 0
                            visible: chat.count === 0
                            topPadding: 8
                            text: "Ask anything about this document — Zintu answers from its contents."
                            wrapMode: Text.Wrap
                            font.pixelSize: 12
                            color: Theme.tertiaryText
                        }
                        delegate: Item {
                            id: row
                            required property bool isUser
                            required property string text
                            width: chat.width
                            implicitHeight: bubble.height
                            Text {
                                id: natural
                                visible: false
                                text: row.text
                                textFormat: Text.PlainText
                                font.pixelSize: 13
                            }
                            Rectangle {
                                id: bubble
                                anchors.right: row.isUser ? parent.right : undefined
                                anchors.left: row.isUser ? undefined : parent.left
                                width: Math.min(natural.implicitWidth + 24, row.width - 40)
                                height: body.implicitHeight + 16
                                radius: 12
                                color: row.isUser ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.85)
                                                  : Theme.regularMaterial
                                TextEdit {
                                    id: body
                                    ParagraphDirections { document: body.textDocument }
                                    x: 12
                                    y: 8
                                    width: bubble.width - 24
                                    text: row.text
                                    textFormat: TextEdit.PlainText
                                    readOnly: true
                                    selectByMouse: true
                                    activeFocusOnPress: false
                                    wrapMode: TextEdit.Wrap
                                    font.pixelSize: 13
                                    color: row.isUser ? "white" : Theme.text
                                }
                            }
                        }
                        footer: Item {
                            width: chat.width
                            height: sheet.c.thinking ? thinkingNote.implicitHeight + 10 : 0
                            visible: sheet.c.thinking
                            WaitNote {
                                id: thinkingNote
                                objectName: "thinking"
                                anchors.verticalCenter: parent.verticalCenter
                                text: "Thinking…"
                                running: sheet.c.thinking
                            }
                        }
                    }
                }

                WaitNote {
                    objectName: "reading"
                    visible: !sheet.c.loaded
                    Layout.fillWidth: true
                    text: "Reading document…"
                    running: !sheet.c.loaded
                }

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        id: field
                        objectName: "question"
                        Layout.fillWidth: true
                        placeholderText: "Ask a question…"
                        font.pixelSize: 13
                        enabled: !sheet.c.thinking && sheet.c.loaded
                        text: sheet.c.question
                        onTextEdited: sheet.c.question = text
                        onAccepted: sheet.c.askQuestion()
                        FocusRing {}
                    }
                    PlainButton {
                        id: stopButton
                        objectName: "stop"
                        visible: sheet.c.thinking
                        text: ""
                        Accessible.name: "Stop"
                        symbol: "stop.circle.fill"
                        symbolSize: 22
                        help: "Stop"
                        onClicked: sheet.c.stop()
                    }
                    PlainButton {
                        objectName: "send"
                        visible: !sheet.c.thinking
                        Accessible.name: "Send"
                        symbol: "arrow.up.circle.fill"
                        symbolSize: 22
                        tint: Theme.accent
                        enabled: sheet.c.question !== "" && sheet.c.loaded
                        onClicked: sheet.c.askQuestion()
                    }
                }
            }

            // By keyboard alone: the question field takes the keys once the document is read,
            // Stop while an answer is produced (Space or Return stops it), the field again after.
            // Later, once the controls have followed the state (and the sheet is in its window).
            function placeFocus() {
                if (c.thinking) stopButton.forceActiveFocus()
                else if (c.loaded && !unavailable && !unreadable) field.forceActiveFocus()
            }
            Component.onCompleted: Qt.callLater(placeFocus)
            Connections {
                target: sheet.c
                function onStateChanged() { Qt.callLater(sheet.placeFocus) }
                function onThinkingChanged() { Qt.callLater(sheet.placeFocus) }
            }
        }
    }
}
