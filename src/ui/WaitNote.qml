import QtQuick
import QtQuick.Layouts
import Zintu.Ui

// A wait that may last minutes, shown still: an hourglass, what is awaited, and the seconds it
// has taken so far, redrawn once a second. A spinning indicator would redraw the window at its
// frame rate for as long as the wait lasts.
RowLayout {
    id: note
    property string text: ""
    property bool running: false
    property int seconds: 0
    property double startedAt: 0
    spacing: 6

    function restart() {
        seconds = 0
        startedAt = Date.now()
    }
    onRunningChanged: restart()
    Component.onCompleted: restart()

    Timer {
        interval: 1000
        repeat: true
        running: note.running && note.visible
        onTriggered: note.seconds = Math.floor((Date.now() - note.startedAt) / 1000)
    }
    Symbol { name: "hourglass"; size: 12 }
    Text {
        objectName: "waitNoteText"
        text: note.seconds > 0 ? note.text + " " + note.seconds + " s" : note.text
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.secondaryText
        // Read once, not every second.
        Accessible.name: note.text
    }
}
