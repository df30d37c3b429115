import QtQuick
import QtQuick.Controls
import Zintu.App
import Zintu.Ui

// The large card shown while no files are listed: drop files here or click to choose.
AbstractButton {
    id: zone
    property bool isTargeted: false
    // Files are on their way in (their folders walked, their types read): say so at once, not
    // that the list is empty.
    property bool adding: false
    signal pickFiles()

    onClicked: pickFiles()
    hoverEnabled: true
    Accessible.name: "Drop files to begin"
    Accessible.description: Words.dropZoneHelp

    background: GlassCard {
        cornerRadius: 16
        highlighted: zone.isTargeted
        color: zone.hovered && !zone.isTargeted
               ? Qt.rgba(Theme.regularMaterial.r, Theme.regularMaterial.g, Theme.regularMaterial.b,
                         Math.min(1, Theme.regularMaterial.a + 0.08))
               : Theme.regularMaterial
    }

    FocusRing { radius: 16 }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()

    contentItem: Item {
        Column {
            anchors.centerIn: parent
            width: parent.width - 64
            spacing: 14

            BusyIndicator {
                anchors.horizontalCenter: parent.horizontalCenter
                visible: zone.adding
                running: visible && zone.visible
                width: 40
                height: 40
            }
            Symbol {
                id: arrow
                visible: !zone.adding
                anchors.horizontalCenter: parent.horizontalCenter
                name: "arrow.down.document"
                size: 40
                weight: Font.Light
                color: zone.isTargeted ? Theme.accent : Theme.secondaryText
                Behavior on color { ColorAnimation { duration: Motion.duration(0.18); easing: Motion.spring } }

                // A small bounce whenever a drag comes or goes.
                SequentialAnimation {
                    id: bounce
                    NumberAnimation { target: arrow; property: "scale"; to: 1.18; duration: Motion.duration(0.08) }
                    NumberAnimation { target: arrow; property: "scale"; to: 1.0; duration: Motion.duration(0.2); easing: Motion.spring }
                }
                Connections {
                    target: zone
                    function onIsTargetedChanged() { if (!Motion.reduceMotion) bounce.restart() }
                }
            }
            Column {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 4
                Text {
                    objectName: "dropZoneTitle"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: zone.adding ? "Adding files…" : "Drop files to begin"
                    font.pixelSize: 15
                    font.weight: Font.Medium
                    color: Theme.text
                }
                Text {
                    anchors.horizontalCenter: parent.horizontalCenter
                    visible: !zone.adding
                    text: Words.pressToChoose
                    font.pixelSize: 12
                    color: Theme.secondaryText
                }
            }
        }
    }
}
