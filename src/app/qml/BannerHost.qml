import QtQuick
import Zintu.App
import Zintu.Ui

// The column of banners, newest at the bottom; no height and no clicks while empty.
Item {
    id: host
    required property BannerModel model
    implicitHeight: model.count > 0 ? column.height + 12 : 0
    enabled: model.count > 0

    ListView {
        id: column
        objectName: "banners"
        cacheBuffer: 0  // rows only on screen: see FileListView.qml
        x: 24
        width: Math.min(460, host.width - 48)
        height: contentHeight
        interactive: false
        spacing: 8
        model: host.model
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
