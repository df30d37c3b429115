import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui

// The header bar of the full-window editors: title, file name, and a close button (Escape).
RowLayout {
    id: header
    property string title: ""
    property string subtitle: ""
    signal cancel()
    spacing: 10

    Shortcut { sequence: "Escape"; onActivated: header.cancel() }

    ColumnLayout {
        Layout.leftMargin: 16
        Layout.topMargin: 12
        Layout.bottomMargin: 12
        spacing: 1
        Text { text: header.title; textFormat: Text.PlainText; font.pixelSize: 14; font.weight: Font.DemiBold; color: Theme.text }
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
    AbstractButton {
        Layout.rightMargin: 16
        Accessible.name: "Cancel"
        onClicked: header.cancel()
        padding: 7
        contentItem: Symbol { name: "xmark"; size: 11; weight: Font.DemiBold }
        background: Rectangle { radius: width / 2; color: Theme.regularMaterial; border.width: 1; border.color: Theme.cardBorder }
        FocusRing {}
    }
}
