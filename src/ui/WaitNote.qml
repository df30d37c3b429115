import QtQuick
import QtQuick.Layouts
import Zintu.Ui

// A wait that may last minutes (a document read, a model's answer), shown still: an hourglass,
// what is awaited, and the seconds it has taken so far, redrawn once a second. A spinning
// indicator would redraw the window at its frame rate for as long as the wait lasts.
RowLayout {
    id: note
    property string text: ""
    // While true the seconds count, from zero at each start.
    property bool running: false
    readonly property int seconds: clock.seconds
    spacing: 6

    WaitClock {
        id: clock
        running: note.running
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
