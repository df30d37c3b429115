import QtQuick
import Zintu.App
import Zintu.Ui

// The background of an editor sheet: opaque, like every sheet over the window, so the window's
// content never shows through the editor's text.
Rectangle {
    color: Theme.sheetColor
}
