import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Zintu.Ui
import Zintu.Video

// Start and end of the kept span, over the first file's length (read off the GUI thread).
ColumnLayout {
    id: view
    required property VideoTrimConfig config
    required property list<string> inputs

    spacing: 10

    // Until the length is known there is no field: the view holds focus and hands it to Start
    // when the sliders appear, unless the person has moved on meanwhile.
    function focusFirstField() {
        if (startSlider.visible)
            startSlider.forceActiveFocus(Qt.TabFocusReason)
        else
            view.forceActiveFocus(Qt.TabFocusReason)
    }
    Connections {
        target: view.config
        function onChanged() {
            if (view.activeFocus && view.config.duration > 0)
                startSlider.forceActiveFocus(Qt.TabFocusReason)
        }
    }

    Component.onCompleted: {
        if (view.inputs.length > 0 && view.config.duration <= 0)
            view.config.readLength(view.inputs[0])
    }

    Label {
        visible: view.config.lengthError !== ""
        text: view.config.lengthError
        font.pixelSize: 12
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
    RowLayout {
        visible: view.config.duration <= 0 && view.config.lengthError === ""
        spacing: 8
        BusyIndicator {
            running: parent.visible
            Layout.preferredWidth: 16
            Layout.preferredHeight: 16
        }
        Label {
            text: "Reading length…"
            font.pixelSize: 12
            opacity: 0.5
        }
    }
    RowLayout {
        visible: view.config.duration > 0
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "Start"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
        Slider {
            id: startSlider
            Layout.fillWidth: true
            from: 0
            to: Math.max(view.config.end, 0.01)
            value: view.config.start
            onMoved: view.config.start = value
            Accessible.name: "Start"
            Accessible.description: view.config.startText
            FocusRing {}
        }
        Label {
            text: view.config.startText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
    }
    RowLayout {
        visible: view.config.duration > 0
        spacing: 10
        Layout.fillWidth: true
        Label {
            text: "End"
            font.pixelSize: 12
            opacity: 0.7
            Layout.preferredWidth: 44
            Accessible.ignored: true
        }
        Slider {
            Layout.fillWidth: true
            from: Math.min(view.config.start, view.config.duration)
            to: Math.max(view.config.duration, 0.01)
            value: view.config.end
            onMoved: view.config.end = value
            Accessible.name: "End"
            Accessible.description: view.config.endText
            FocusRing {}
        }
        Label {
            text: view.config.endText
            font.pixelSize: 12
            horizontalAlignment: Text.AlignRight
            Layout.preferredWidth: 56
            Accessible.ignored: true
        }
    }
    Label {
        visible: view.config.duration > 0
        text: view.config.caption
        font.pixelSize: 10
        opacity: 0.5
    }
}
