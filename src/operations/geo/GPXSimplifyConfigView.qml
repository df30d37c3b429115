import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Geo
import Zintu.Ui

// The tolerance in whole metres, 1 to 100.
ColumnLayout {
    id: view
    required property GPXSimplifyConfig config
    required property list<string> inputs
    spacing: 8

    function focusFirstField() {
        tolerance.forceActiveFocus(Qt.TabFocusReason)
    }

    RowLayout {
        spacing: 10
        Label {
            text: "Tolerance (m)"
            font.pixelSize: 12
            Accessible.ignored: true
        }
        SpinBox {
            id: tolerance
            objectName: "tolerance"
            from: 1
            to: 100
            stepSize: 1
            editable: true
            value: Math.max(1, Math.min(100, Math.trunc(view.config.tolerance)))
            onValueModified: view.config.tolerance = value
            Accessible.name: "Tolerance " + Math.trunc(view.config.tolerance) + " m"
        }
    }
    Label {
        text: "Higher tolerance removes more points."
        font.pixelSize: 11
        color: Theme.secondaryText
    }
}
