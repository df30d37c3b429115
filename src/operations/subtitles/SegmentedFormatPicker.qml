import QtQuick
import QtQuick.Controls
import Zintu.Subtitles
import Zintu.Ui

// The caption format to write, one segment each; the body of the convert and merge panels.
Row {
    id: picker
    required property SubtitleFormatConfig config
    objectName: "formatPicker"
    Accessible.name: "Format"

    function focusFirstField() {
        if (formats.count > 0) formats.itemAt(0).forceActiveFocus(Qt.TabFocusReason)
    }

    Repeater {
        id: formats
        model: picker.config.formatNames
        delegate: Segment {
            text: modelData
            selected: picker.config.formatName === modelData
            onClicked: picker.config.formatName = modelData
        }
    }
}
