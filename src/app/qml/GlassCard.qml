import QtQuick
import Zintu.App
import Zintu.Ui

// The rounded card behind the window's panels: a semi-opaque fill (opaque with reduced
// transparency) and a thin border that turns to the accent colour when highlighted.
Rectangle {
    property real cornerRadius: 12
    property bool highlighted: false

    radius: cornerRadius
    color: Theme.regularMaterial
    border.width: highlighted ? 1.5 : 1
    border.color: highlighted ? Qt.rgba(Theme.accent.r, Theme.accent.g, Theme.accent.b, 0.6) : Theme.cardBorder
    Behavior on border.color { ColorAnimation { duration: Motion.duration(0.18); easing: Motion.spring } }
}
