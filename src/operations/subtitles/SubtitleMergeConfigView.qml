import QtQuick
import QtQuick.Layouts
import Zintu.Subtitles

ColumnLayout {
    id: view
    required property SubtitleMergeConfig config
    required property list<string> inputs
    spacing: 10

    function focusFirstField() {
        picker.focusFirstField()
    }

    SegmentedFormatPicker {
        id: picker
        config: view.config
    }
}
