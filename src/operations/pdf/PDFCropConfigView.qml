import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Pdf
import Zintu.Ui

// The four margins to trim, laid out around the page.
//
// What every configuration view, of every family, offers the panel besides `config` and `inputs`:
//     function focusFirstField()
// gives the keyboard focus to the view's first control in reading order (for a segmented picker,
// its first segment); the panel calls it once the view is loaded. Tab then goes through the
// controls in reading order. A view writes what is typed into its configuration as it is typed
// (whatever text reads as a value) and again on Return and on leaving the field, so a run started
// any way at all takes what the view shows. Where a run would refuse what was set and that can
// be known before Run, the view says why under the control, in the refusal's words, taken from
// the configuration.
ColumnLayout {
    id: view
    required property PDFCropConfig config
    required property list<string> inputs
    spacing: 6

    function focusFirstField() { topRow.field.forceActiveFocus(Qt.TabFocusReason) }

    readonly property real labelWidth: Math.max(topRow.labelImplicitWidth, leftRow.labelImplicitWidth,
                                                rightRow.labelImplicitWidth, bottomRow.labelImplicitWidth)

    MarginRow {
        id: topRow
        config: view.config; edge: "top"; label: "Top"
        labelWidth: view.labelWidth
        problem: view.config.verticalProblem
        Layout.alignment: Qt.AlignHCenter
    }
    RowLayout {
        spacing: 14
        Layout.alignment: Qt.AlignHCenter
        MarginRow {
            id: leftRow
            config: view.config; edge: "left"; label: "Left"
            labelWidth: view.labelWidth
            problem: view.config.horizontalProblem
        }
        MarginRow {
            id: rightRow
            config: view.config; edge: "right"; label: "Right"
            labelWidth: view.labelWidth
            problem: view.config.horizontalProblem
        }
    }
    MarginRow {
        id: bottomRow
        config: view.config; edge: "bottom"; label: "Bottom"
        labelWidth: view.labelWidth
        problem: view.config.verticalProblem
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        text: "Margins trimmed, as a percent of each edge."
        font.pixelSize: 10
        opacity: 0.5
        Layout.alignment: Qt.AlignHCenter
    }
    Label {
        objectName: "marginsProblem"
        visible: text !== ""
        text: view.config.problem
        color: Theme.tint("warning")
        font.pixelSize: 10
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        Layout.fillWidth: true
    }
}
