import QtQuick
import QtQuick.Controls
import Zintu.Ui

// A borderless button: a symbol, a text, or both.
AbstractButton {
    id: button
    property string symbol: ""
    property real symbolSize: 12
    property real textSize: 11
    property int textWeight: Font.Medium
    property color tint: Theme.secondaryText
    property string help: ""
    padding: 0
    focusPolicy: Qt.TabFocus
    hoverEnabled: true
    opacity: enabled ? (pressed ? 0.6 : 1.0) : 0.4
    Accessible.name: text

    ToolTip.visible: help !== "" && hovered
    ToolTip.delay: 700
    ToolTip.timeout: 5000
    ToolTip.text: help

    contentItem: Item {
        implicitWidth: content.implicitWidth
        implicitHeight: content.implicitHeight
        Row {
            id: content
            anchors.centerIn: parent
            spacing: 4
            Symbol {
                visible: button.symbol !== ""
                name: button.symbol
                size: button.symbolSize
                color: button.tint
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                visible: button.text !== ""
                text: button.text
                font.pixelSize: button.textSize
                font.weight: button.textWeight
                color: button.tint
                anchors.verticalCenter: parent.verticalCenter
            }
        }
    }
    background: Item {}
    FocusRing { radius: 6 }
    Keys.onReturnPressed: clicked()
    Keys.onEnterPressed: clicked()
}
