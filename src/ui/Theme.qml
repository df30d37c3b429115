pragma Singleton
import QtQuick
import Zintu.Ui

// Colours and text sizes of the window, taken from the desktop's palette.
QtObject {
    readonly property SystemPalette palette: SystemPalette { colorGroup: SystemPalette.Active }

    readonly property bool dark: palette.window.hslLightness < 0.5
    readonly property color accent: palette.highlight
    readonly property color windowColor: palette.window
    readonly property color text: palette.windowText
    readonly property color secondaryText: Qt.rgba(text.r, text.g, text.b, 0.64)
    readonly property color tertiaryText: Qt.rgba(text.r, text.g, text.b, 0.45)
    readonly property color green: dark ? "#57e389" : "#26a269"
    readonly property color orange: dark ? "#ffa348" : "#c64600"
    readonly property color red: dark ? "#ff7b63" : "#c01c28"

    // No blur behind windows here: the window itself is opaque (a translucent surface would show
    // whatever the compositor puts below it, unblurred), and materials are semi-opaque fills on it.
    readonly property color windowMaterial: windowColor
    readonly property color regularMaterial: Motion.reduceTransparency ? windowColor
        : (dark ? Qt.rgba(1, 1, 1, 0.06) : Qt.rgba(1, 1, 1, 0.72))
    readonly property color thinMaterial: Motion.reduceTransparency ? windowColor
        : (dark ? Qt.rgba(1, 1, 1, 0.04) : Qt.rgba(1, 1, 1, 0.5))
    // Sheets over the window (palette, editors) are opaque so what lies below never shows through.
    readonly property color sheetColor: Motion.reduceTransparency ? windowColor : (dark ? "#2b2b2d" : "#fcfcfc")
    readonly property color cardBorder: dark ? Qt.rgba(1, 1, 1, 0.15) : Qt.rgba(0, 0, 0, 0.10)
    readonly property color divider: Qt.rgba(text.r, text.g, text.b, 0.12)
    // The keyboard focus outline: the accent at full strength, darker or lighter than the accent's
    // tinted selection fills so that focus and selection read apart.
    readonly property color focusRing: dark ? Qt.lighter(accent, 1.25) : Qt.darker(accent, 1.15)
    // Banners and sheets over content are opaque, so nothing behind them shows through text.
    readonly property color bannerColor: Motion.reduceTransparency ? windowColor : (dark ? "#303033" : "#ffffff")

    // Text follows the desktop's font size; the sizes below are given for a 10 pt default.
    readonly property real textScale: {
        const p = Qt.application.font.pointSizeF
        return p > 0 ? Math.max(0.85, Math.min(2.0, p / 10)) : 1
    }
    function scaled(size) { return Math.round(size * textScale * 10) / 10 }

    function tint(style) {
        switch (style) {
        case "success": return green
        case "warning": return orange
        case "error": return red
        default: return accent
        }
    }
}
