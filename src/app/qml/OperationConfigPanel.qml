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
    // The most the panel may take: the height of the visible part of the window's content, so the
    // whole panel, its buttons included, can always be seen at once. A taller view scrolls inside.
    property real maximumHeight: 100000

    cornerRadius: 12
    visible: opacity > 0
    opacity: shown ? 1 : 0
    Behavior on opacity { NumberAnimation { duration: Motion.duration(0.18); easing: Motion.spring } }
    implicitHeight: shown ? Math.min(maximumHeight, header.implicitHeight + viewArea.contentHeight + 42) : 0

    Accessible.role: Accessible.Grouping
    Accessible.name: Words.operationOptions(controller.configuringTitle)

    // Run waits while the view says the operation lacks something only the person can give (a
    // file to choose).
    readonly property bool ready: !configView.item || configView.item.readyToRun !== false

    // Run first moves focus out of the view, so a field whose text has not been committed yet
    // (Return is taken by the shortcut below before the field sees it) commits it on losing focus.
    function run() {
        if (!panel.ready) return
        runButton.forceActiveFocus(Qt.OtherFocusReason)
        panel.controller.runConfigured()
    }

    // Focus goes into the view as it opens, to the view's first field when it names one.
    // A view without fields leaves focus on Run.
    function focusView() {
        const view = configView.item
        if (!panel.shown || !view) return
        if (typeof view.focusFirstField === "function") {
            view.focusFirstField()
            return
        }
        const first = view.nextItemInFocusChain(true)
        for (let p = first; p; p = p.parent) {
            if (p === view) {
                first.forceActiveFocus(Qt.TabFocusReason)
                return
            }
        }
        runButton.forceActiveFocus(Qt.TabFocusReason)
    }

    // Return and Escape work wherever focus is in the window while the panel is up, except in
    // the sheets over it, which have their own.
    readonly property bool takesKeys: shown && !controller.showPalette && !controller.isEditing
    Shortcut {
        sequences: ["Return", "Enter"]
        enabled: panel.takesKeys
        onActivated: panel.run()
    }
    Shortcut {
        sequence: "Escape"
        enabled: panel.takesKeys
        onActivated: panel.controller.cancelConfig()
    }

    // The header stays where it is whatever the view below does, so Run and Cancel never move
    // under the pointer when a choice adds or removes fields.
    RowLayout {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: parent.top
        anchors.margins: 14
        spacing: 10
        Symbol { Layout.preferredWidth: 22; glyph: panel.controller.configuringGlyph; size: 14 }
        Text {
            objectName: "configTitle"
            Layout.fillWidth: true
            text: panel.controller.configuringTitle
            textFormat: Text.PlainText
            elide: Text.ElideRight
            font.pixelSize: 13
            font.weight: Font.DemiBold
            color: Theme.text
            Accessible.role: Accessible.Heading
        }
        Button {
            objectName: "cancelButton"
            text: "Cancel"
            font.pixelSize: 12
            leftPadding: 14; rightPadding: 14; topPadding: 6; bottomPadding: 6
            onClicked: panel.controller.cancelConfig()
            Keys.onReturnPressed: clicked()
            Keys.onEnterPressed: clicked()
            FocusRing {}
        }
        Button {
            id: runButton
            objectName: "runButton"
            text: "Run"
            highlighted: true
            enabled: panel.ready
            leftPadding: 16; rightPadding: 16; topPadding: 6; bottomPadding: 6
            font.pixelSize: 12
            font.weight: Font.DemiBold
            onClicked: panel.run()
            FocusRing {}
        }
    }
    Rectangle {
        anchors.top: header.bottom
        anchors.topMargin: 10
        anchors.left: parent.left
        anchors.right: parent.right
        height: 1
        color: Theme.divider
    }

    Flickable {
        id: viewArea
        objectName: "configViewArea"
        anchors.top: header.bottom
        anchors.topMargin: 14
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.leftMargin: 14
        anchors.rightMargin: 14
        anchors.bottomMargin: 14
        clip: contentHeight > height
        contentWidth: width
        contentHeight: noSettings.visible ? noSettings.implicitHeight : configView.implicitHeight
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: viewArea.interactive ? ScrollBar.AlwaysOn : ScrollBar.AlwaysOff }

        // The field with focus is kept in view as Tab moves through a view taller than the panel.
        Connections {
            target: panel.Window.window
            function onActiveFocusItemChanged() {
                const item = panel.Window.window ? panel.Window.window.activeFocusItem : null
                if (item && Reveal.within(item, configView)) Reveal.into(viewArea, item, 8)
            }
        }

        // The operation's view. Every configuration view, of every family, has a ColumnLayout
        // `view` at its root that declares
        //     required property <its configuration class> config   the pending configuration
        //     required property list<string> inputs                 the listed files' paths
        // and may declare `function focusFirstField()`, which gives keyboard focus to its first
        // field as the panel opens, and `readonly property bool readyToRun`, false while Run must
        // wait (for a file still to be chosen). Both properties go in as the view is made. A view
        // writes configuration fields and nothing else: running and cancelling (Run, Cancel,
        // Return, Escape) are the panel's.
        Text {
            id: noSettings
            objectName: "noSettingsNote"
            width: viewArea.width
            visible: panel.shown && panel.controller.configuringViewUrl.toString() === ""
            text: visible ? Words.noSettings(panel.controller.configuringTitle, panel.controller.inputPaths) : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: 12
            color: Theme.secondaryText
        }
        Loader {
            id: configView
            objectName: "configView"
            width: viewArea.width - (viewArea.interactive ? 12 : 0)
            readonly property url viewUrl: panel.shown ? panel.controller.configuringViewUrl : ""
            readonly property QtObject viewConfig: panel.controller.configuringConfig
            onViewUrlChanged: reload()
            onViewConfigChanged: reload()
            Component.onCompleted: reload()
            onLoaded: {
                viewArea.contentY = 0
                Qt.callLater(panel.focusView)
            }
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
    }
}
