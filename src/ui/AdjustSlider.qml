import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui

// One labelled slider row: caption, slider, printed value. It writes the value only when the
// person drags; `moved` hands the new value to the view that owns the setting.
RowLayout {
    id: row
    property string label
    property real value
    property real from: 0
    property real to: 1
    property string format: "%.2f"
    signal moved(real value)

    spacing: 10

    Label {
        text: row.label
        font.pixelSize: 11
        opacity: 0.6
        Layout.preferredWidth: 76
        elide: Text.ElideRight
        Accessible.ignored: true
    }
    Slider {
        id: slider
        Layout.fillWidth: true
        from: row.from
        to: row.to
        value: row.value
        stepSize: 0
        onMoved: row.moved(value)
        Accessible.name: row.label
        Accessible.description: valueText.text
        FocusRing {}
    }
    Label {
        id: valueText
        text: ValueText.formatValue(row.format, row.value)
        font.pixelSize: 11
        horizontalAlignment: Text.AlignRight
        Layout.preferredWidth: 48
        Accessible.ignored: true
    }
}
