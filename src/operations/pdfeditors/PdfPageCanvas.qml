import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.PdfEditors

// The content area of the page-based editors: the page shown in its displayed proportions, its
// preview (or a spinner until it comes, or why it will not) under the marks, or the reason the
// file did not open.
Rectangle {
    id: area
    required property PdfEditor editor
    // The mark layer the editor draws on, for its own settings and signals.
    readonly property alias markLayer: marks
    property string canvasName: ""
    property string canvasHint: ""
    // What a page needs to be worked on in a small sheet.
    Layout.minimumHeight: 160
    color: Qt.rgba(0, 0, 0, 0.06)
    clip: true

    Text {
        anchors.fill: parent
        anchors.margins: 40
        visible: area.editor.loadError !== ""
        text: area.editor.loadError
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: 13
        color: Theme.secondaryText
    }

    MarkLayer {
        id: marks
        objectName: "markLayer"
        visible: area.editor.loadError === ""
        readonly property size fitted: fitCanvas(Qt.size(area.width, area.height), area.editor.pageAspect)
        width: fitted.width
        height: fitted.height
        anchors.centerIn: parent
        backdrop: area.editor.pageImage
        Accessible.role: Accessible.Canvas
        Accessible.name: area.canvasName
        Accessible.description: area.canvasHint
        BusyIndicator {
            anchors.centerIn: parent
            running: !marks.hasBackdrop && area.editor.pageProblem === ""
            visible: running
        }
        Text {
            objectName: "pageProblem"
            anchors.fill: parent
            anchors.margins: 12
            visible: text !== ""
            text: area.editor.pageProblem
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            font.pixelSize: 13
            color: Theme.secondaryText
        }
    }
}
