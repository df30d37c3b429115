import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.PdfEditors

// Previous page, "n / count", next page.
RowLayout {
    id: navigation
    required property PdfEditor editor
    spacing: 8
    Button {
        objectName: "previousPage"
        Accessible.name: "Previous page"
        enabled: navigation.editor.pageIndex > 0
        onClicked: navigation.editor.previousPage()
        contentItem: Symbol { name: "chevron.left"; size: 12 }
        FocusRing {}
    }
    Text {
        text: navigation.editor.pageText
        textFormat: Text.PlainText
        font.pixelSize: 12
        color: Theme.text
    }
    Button {
        objectName: "nextPage"
        Accessible.name: "Next page"
        enabled: navigation.editor.pageIndex < navigation.editor.pageCount - 1
        onClicked: navigation.editor.nextPage()
        contentItem: Symbol { name: "chevron.right"; size: 12 }
        FocusRing {}
    }
}
