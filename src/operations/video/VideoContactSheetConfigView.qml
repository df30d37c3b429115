import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Video

// How many frames, in how many columns.
ColumnLayout {
    id: view
    required property VideoContactSheetConfig config
    required property list<string> inputs

    spacing: 8

    function focusFirstField() {
        frames.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 14
        Label {
            text: "Frames"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        SpinBox {
            id: frames
            from: 4
            to: 48
            stepSize: 2
            value: Math.trunc(view.config.count)
            onValueModified: view.config.count = value
            Accessible.name: "Frames"
            // Tab goes on to Columns, never out of the panel to the list's Clear above it.
            KeyNavigation.tab: columns
        }
        Label {
            text: "Columns"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        SpinBox {
            id: columns
            from: 2
            to: 8
            stepSize: 1
            value: Math.trunc(view.config.columns)
            onValueModified: view.config.columns = value
            Accessible.name: "Columns"
            KeyNavigation.backtab: frames
        }
    }
}
