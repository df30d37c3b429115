import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// One banner: its style's symbol and tint, the message, and a close control.
Rectangle {
    id: banner
    required property string bannerId
    required property string message
    required property string style
    required property string glyph
    required property string actionText
    signal dismiss()
    signal trigger()

    readonly property color tint: Theme.tint(style)
    width: Math.min(460, parent ? parent.width : 460)
    implicitHeight: row.implicitHeight + 18
    radius: 10
    color: Theme.bannerColor
    border.width: 1
    border.color: Qt.rgba(tint.r, tint.g, tint.b, 0.35)
    Accessible.role: Accessible.AlertMessage
    Accessible.name: message

    // A soft shadow under the card.
    Rectangle {
        z: -1
        anchors.fill: parent
        anchors.topMargin: 2
        anchors.bottomMargin: -2
        radius: parent.radius + 1
        color: Qt.rgba(0, 0, 0, 0.10)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: 12
        anchors.rightMargin: 12
        anchors.topMargin: 9
        anchors.bottomMargin: 9
        spacing: 10
        Symbol { Layout.preferredWidth: 18; glyph: banner.glyph; size: 13; weight: Font.DemiBold; color: banner.tint }
        Text {
            objectName: "bannerMessage"
            Layout.fillWidth: true
            text: banner.message
            textFormat: Text.PlainText
            // Whole, however long: a banner's reason is never cut short. The column scrolls.
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.text
        }
        Button {
            objectName: "bannerAction"
            visible: banner.actionText !== ""
            text: banner.actionText
            font.pixelSize: 12
            onClicked: banner.trigger()
            Keys.onReturnPressed: clicked()
        }
        PlainButton {
            Layout.leftMargin: 8
            symbol: "xmark"
            symbolSize: 10
            horizontalPadding: 4
            verticalPadding: 4
            Accessible.name: "Dismiss"
            onClicked: banner.dismiss()
        }
    }
}
