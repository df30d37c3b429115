import QtQuick
import Zintu.App
import Zintu.Ui

// The application's mark: three cards fanned out.
Item {
    id: mark
    property real size: 48
    property color tint: Theme.accent

    implicitWidth: size
    implicitHeight: size
    Accessible.role: Accessible.Heading
    Accessible.name: "Zintu"

    Repeater {
        model: [
            { o: 0.40, w: 0.36, h: 0.45, a: -16, x: 0.44, y: 0.60 },
            { o: 0.55, w: 0.38, h: 0.47, a: -4, x: 0.50, y: 0.51 },
            { o: 0.90, w: 0.39, h: 0.49, a: 12, x: 0.58, y: 0.42 }
        ]
        delegate: Rectangle {
            required property var modelData
            width: modelData.w * mark.size
            height: modelData.h * mark.size
            x: modelData.x * mark.size - width / 2
            y: modelData.y * mark.size - height / 2
            radius: 0.085 * mark.size
            rotation: modelData.a
            antialiasing: true
            color: Qt.rgba(mark.tint.r, mark.tint.g, mark.tint.b, modelData.o)
        }
    }
}
