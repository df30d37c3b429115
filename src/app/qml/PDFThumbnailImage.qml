import QtQuick
import QtQuick.Controls
import Zintu.Ui

// One page's picture, rendered off the GUI thread at the screen's pixel density and kept in the
// page cache; a spinner until it arrives.
Item {
    id: thumbnail
    property string source: ""

    Rectangle {
        anchors.fill: parent
        radius: 8
        color: Theme.windowColor
        opacity: 0.4
    }
    Image {
        id: image
        objectName: "thumbnailImage"
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        // The page cache holds the pictures; Qt's own would keep a second copy of each.
        cache: false
        smooth: true
        source: thumbnail.source
        sourceSize: Qt.size(Math.round(width * Screen.devicePixelRatio), Math.round(height * Screen.devicePixelRatio))
    }
    BusyIndicator {
        anchors.centerIn: parent
        width: 24
        height: 24
        running: image.status !== Image.Ready
        visible: running
    }
}
