import QtQuick
import QtQuick.Controls
import Zintu.App
import Zintu.Ui

// The column of banners, newest at the bottom; no height and no clicks while empty. Taller than
// `maximumHeight`, it scrolls, the newest in view.
Item {
    id: host
    required property BannerModel model
    property real maximumHeight: Infinity
    implicitHeight: model.count > 0 ? column.height + 12 : 0
    enabled: model.count > 0

    ListView {
        id: column
        objectName: "banners"
        cacheBuffer: 0  // rows only on screen: see FileListView.qml
        x: 24
        width: Math.min(460, host.width - 48)
        height: Math.min(contentHeight, Math.max(0, host.maximumHeight - 12))
        readonly property bool overflows: contentHeight > height + 0.5
        interactive: overflows
        clip: overflows
        boundsBehavior: Flickable.StopAtBounds
        spacing: 8
        model: host.model
        ScrollBar.vertical: ScrollBar { policy: column.overflows ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }
        // A new banner is the one to read: it is brought into view.
        onCountChanged: if (overflows) Qt.callLater(column.positionViewAtEnd)
        onOverflowsChanged: if (overflows) Qt.callLater(column.positionViewAtEnd)
        delegate: BannerRow {
            onDismiss: host.model.dismiss(bannerId)
            onTrigger: host.model.trigger(bannerId)
        }
        add: Transition {
            enabled: !Motion.reduceMotion
            NumberAnimation { property: "opacity"; from: 0; to: 1; duration: Motion.duration(0.18); easing: Motion.spring }
            NumberAnimation { property: "scale"; from: 0.94; to: 1; duration: Motion.duration(0.18); easing: Motion.spring }
        }
        remove: Transition {
            enabled: !Motion.reduceMotion
            NumberAnimation { property: "opacity"; to: 0; duration: Motion.duration(0.18); easing: Motion.spring }
        }
        displaced: Transition {
            enabled: !Motion.reduceMotion
            NumberAnimation { property: "y"; duration: Motion.duration(0.18); easing: Motion.spring }
        }
    }
}
