import QtQuick
import QtQuick.Layouts
import Zintu.Ui

Rectangle {
    Layout.fillWidth: true
    implicitHeight: 1
    color: Theme.divider
}
