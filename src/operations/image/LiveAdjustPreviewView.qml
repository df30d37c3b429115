import QtQuick
import QtQuick.Controls
import Zintu.Image

// The preview above a configuration view's controls: the effect on a thumbnail of the first
// input, or a faint placeholder with a spinner until the thumbnail is there.
Item {
    id: root
    property var input  // a file path or file URL
    property QtObject config

    implicitHeight: 220
    height: 220

    LiveAdjustPreview {
        id: preview
        source: root.input
        config: root.config
    }

    Rectangle {
        id: frame
        anchors.fill: parent
        radius: 10
        clip: true
        color: Qt.rgba(0, 0, 0, 0.05)

        Image {
            anchors.fill: parent
            visible: preview.ready
            source: preview.imageUrl
            fillMode: Image.PreserveAspectFit
            cache: false
            asynchronous: false
            Accessible.ignored: true
        }
        BusyIndicator {
            anchors.centerIn: parent
            visible: !preview.ready
            running: visible
            width: 24
            height: 24
        }
    }
    Rectangle {
        anchors.fill: parent
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Qt.rgba(1, 1, 1, 0.1)
    }
}
