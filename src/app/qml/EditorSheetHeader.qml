import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The header row of the editor sheets: symbol, title, file name, and Done (Escape).
RowLayout {
    id: header
    property string icon: ""
    property string title: ""
    property string subtitle: ""
    signal done()
    spacing: 12

    Shortcut { sequence: "Escape"; onActivated: header.done() }

    Symbol { Layout.preferredWidth: 26; name: header.icon; size: 20; weight: Font.Medium; color: Theme.accent }
    ColumnLayout {
        spacing: 1
        Text { text: header.title; textFormat: Text.PlainText; font.pixelSize: 15; font.weight: Font.DemiBold; color: Theme.text }
        Text {
            Layout.fillWidth: true
            text: header.subtitle
            textFormat: Text.PlainText
            font.pixelSize: 11
            color: Theme.secondaryText
            elide: Text.ElideMiddle
        }
    }
    Item { Layout.fillWidth: true }
    Button { text: "Done"; onClicked: header.done(); FocusRing {} }
}
