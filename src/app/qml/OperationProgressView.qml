import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The running operation: its name, Cancel, a bar and the latest status line.
GlassCard {
    id: card
    property string operationName: ""
    property real fraction: 0
    property string status: ""
    signal cancel()

    cornerRadius: 10
    implicitHeight: column.implicitHeight + 24

    ColumnLayout {
        id: column
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8
        RowLayout {
            Text {
                text: Words.running(card.operationName)
                textFormat: Text.PlainText
                font.pixelSize: 12
                font.weight: Font.Medium
                color: Theme.text
                elide: Text.ElideRight
                Layout.fillWidth: true
            }
            PlainButton {
                objectName: "progressCancel"
                text: "Cancel"
                textWeight: Font.DemiBold
                Accessible.name: Words.cancelOperation(card.operationName)
                Accessible.description: "Stops the current operation"
                onClicked: card.cancel()
            }
        }
        ProgressBar {
            id: bar
            Layout.fillWidth: true
            from: 0
            to: 1
            value: card.fraction
            Accessible.name: Words.percentComplete(card.fraction)
            background: Rectangle {
                implicitHeight: 6
                radius: 3
                color: Theme.divider
            }
            contentItem: Item {
                implicitHeight: 6
                Rectangle {
                    width: bar.visualPosition * parent.width
                    height: parent.height
                    radius: 3
                    color: Theme.accent
                    Behavior on width { NumberAnimation { duration: Motion.duration(0.2); easing: Motion.spring } }
                }
            }
        }
        Text {
            visible: card.status !== ""
            Layout.fillWidth: true
            text: card.status
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryText
            elide: Text.ElideRight
            maximumLineCount: 1
        }
    }
}
