import QtQuick
import QtQuick.Controls
import Zintu.Ui

// One page's picture, rendered off the GUI thread at the screen's pixel density and kept in the
// page cache; a spinner while it is on its way.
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
        // Only while a picture is loading and can be seen: the spinner's rotation asks for a new
        // frame every time, shown or not, and a picture with no source (the drag picture until a
        // drag starts) or one that failed never becomes ready.
        running: thumbnail.visible && image.status === Image.Loading
        visible: running
    }
}
