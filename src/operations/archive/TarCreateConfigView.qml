import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Archive
import Zintu.Ui

// Whether the archive is gzip-compressed.
ColumnLayout {
    id: view
    required property TarCreateConfig config
    required property list<string> inputs

    spacing: 4

    function focusFirstField() { gzipBox.forceActiveFocus(Qt.TabFocusReason) }

    CheckBox {
        id: gzipBox
        objectName: "gzipBox"
        text: "Gzip (.tar.gz)"
        font.pixelSize: 12
        checked: view.config.gzip
        onToggled: view.config.gzip = checked
        FocusRing {}
    }
}
