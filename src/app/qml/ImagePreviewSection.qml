import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// A large preview of an image among the inputs, with its stored pixel size.
ColumnLayout {
    id: section
    property string path: ""
    signal openRequested()
    spacing: 8

    RowLayout {
        Layout.fillWidth: true
        Text {
            text: "PREVIEW"
            font.pixelSize: 10
            font.weight: Font.DemiBold
            font.letterSpacing: 1.5
            color: Theme.tertiaryText
            Accessible.role: Accessible.Heading
        }
        Item { Layout.fillWidth: true }
        Text {
            objectName: "pixelSize"
            visible: preview.status === ImagePreview.Ready
            text: preview.pixelSizeText
            font.pixelSize: 11
            color: Theme.secondaryText
        }
    }

    GlassCard {
        Layout.fillWidth: true
        Layout.preferredHeight: preview.status === ImagePreview.Ready ? 320
                              : preview.status === ImagePreview.Error ? errorText.implicitHeight + 24 : 80
        cornerRadius: 12

        ImagePreview {
            id: preview
            objectName: "imagePreview"
            anchors.fill: parent
            anchors.margins: 8
            source: section.path
            visible: status === ImagePreview.Ready
        }
        MouseArea {
            anchors.fill: parent
            visible: preview.status === ImagePreview.Ready
            hoverEnabled: true
            onDoubleClicked: section.openRequested()
            ToolTip.visible: containsMouse
            ToolTip.delay: 900
            ToolTip.timeout: 5000
            ToolTip.text: Words.doubleClickToOpen
            Accessible.role: Accessible.Graphic
            Accessible.name: Words.previewOf(section.path)
        }
        Text {
            id: errorText
            visible: preview.status === ImagePreview.Error
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.margins: 12
            text: preview.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        BusyIndicator {
            anchors.centerIn: parent
            running: preview.status === ImagePreview.Loading
            visible: running
        }
    }
}
