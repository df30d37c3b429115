import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.App
import Zintu.Ui

// The settings of the chosen operation: its own view bound to the pending configuration, with
// Cancel (Escape) and Run (Return).
GlassCard {
    id: panel
    required property AppController controller
    property bool shown: false

    cornerRadius: 12
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Motion.duration(0.18); easing: Motion.spring } }
    implicitHeight: shown ? content.implicitHeight + 28 : 0

    Accessible.role: Accessible.Grouping
    Accessible.name: Words.operationOptions(controller.configuringTitle)

    // Return and Escape work wherever focus is in the window while the panel is up, except in
    // the sheets over it, which have their own.
    readonly property bool takesKeys: shown && !controller.showPalette && !controller.isEditing
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: panel.takesKeys
        onActivated: panel.controller.runConfigured()
    }
    Shortcut {
        sequence: "Escape"
        enabled: panel.takesKeys
        onActivated: panel.controller.cancelConfig()
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 14

        RowLayout {
            spacing: 10
            Symbol { Layout.preferredWidth: 22; glyph: panel.controller.configuringGlyph; size: 14 }
            Text {
                text: panel.controller.configuringTitle
                textFormat: Text.PlainText
                font.pixelSize: 13
                font.weight: Font.DemiBold
                color: Theme.text
            }
            Item { Layout.fillWidth: true }
        }

        // The operation's view. Every configuration view, of every family, has a ColumnLayout
        // `view` at its root that declares
        //     required property <its configuration class> config   the pending configuration
        //     required property list<string> inputs                 the listed files' paths
        // Both go in as the view is made. A view writes configuration fields and nothing else:
        // running and cancelling (Run, Cancel, Return, Escape) are the panel's.
        Loader {
            id: configView
            objectName: "configView"
            Layout.fillWidth: true
            readonly property url viewUrl: panel.shown ? panel.controller.configuringViewUrl : ""
            readonly property QtObject viewConfig: panel.controller.configuringConfig
            onViewUrlChanged: reload()
            onViewConfigChanged: reload()
            Component.onCompleted: reload()
            // Reads the controller, not the two properties above: when the operation changes,
            // one of them may not have followed yet, and a view never gets another's
            // configuration. A view already showing this configuration stays.
            function reload() {
                const url = panel.shown ? panel.controller.configuringViewUrl : ""
                const config = panel.controller.configuringConfig
                if (url.toString() === "" || !config) {
                    source = ""
                    return
                }
                if (item && source.toString() === url.toString() && item.config === config) return
                setSource(url, { "config": config, "inputs": panel.controller.inputPaths })
            }
        }

        RowLayout {
            spacing: 10
            Item { Layout.fillWidth: true }
            PlainButton {
                text: "Cancel"
                textSize: 12
                onClicked: panel.controller.cancelConfig()
            }
            Button {
                id: runButton
                text: "Run"
                highlighted: true
                leftPadding: 16; rightPadding: 16; topPadding: 6; bottomPadding: 6
                font.pixelSize: 12
                font.weight: Font.DemiBold
                onClicked: panel.controller.runConfigured()
            }
        }
    }
}
