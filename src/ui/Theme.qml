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
    // A selected row in a list on a sheet: the accent, faint, over the sheet.
    readonly property color selectionFill: Qt.tint(sheetColor, Qt.rgba(accent.r, accent.g, accent.b, 0.18))
    // The accent as text on a sheet, plain or selected: moved towards the text colour until it
    // stands out from both fills (4.5:1), as a desktop accent chosen for fills often does not.
    readonly property color accentText: readableOn(accent, [sheetColor, selectionFill])

    function luminance(c) {
        function channel(v) { return v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4) }
        return 0.2126 * channel(c.r) + 0.7152 * channel(c.g) + 0.0722 * channel(c.b)
    }
    function contrast(a, b) {
        const la = luminance(a), lb = luminance(b)
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05)
    }
    function readableOn(color, fills, ratio = 4.5) {
        const toward = dark ? Qt.rgba(1, 1, 1, 1) : Qt.rgba(0, 0, 0, 1)
        for (let step = 0; step <= 20; ++step) {
            const f = step / 20
            const c = Qt.rgba(color.r + (toward.r - color.r) * f, color.g + (toward.g - color.g) * f,
                              color.b + (toward.b - color.b) * f, 1)
            if (fills.every(fill => contrast(c, fill) >= ratio)) return c
        }
        return toward
    }

    // The surfaces a control stands on: the window, a card over it, a sheet, a banner.
    readonly property var controlSurfaces: [windowColor, Qt.tint(windowColor, regularMaterial), sheetColor, bannerColor]
    // The edge of a field, a check box or a radio button: a quiet grey, taken towards the text
    // colour until it stands out from every surface a control stands on (3:1), so an unchecked
    // box or an empty field can be seen in a dark palette as in a light one.
    readonly property color controlBorder: readableOn(Qt.tint(windowColor, Qt.rgba(text.r, text.g, text.b, 0.3)),
                                                      controlSurfaces, 3)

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
