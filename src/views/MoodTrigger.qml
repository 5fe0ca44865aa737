import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services
import Kiv.Stats

// The open note's mood in the editor controls: its glyph (or the neutral one), opening the mood
// dialog. The dialog closes by itself when another note is opened.
RoundButton {
    id: trigger
    objectName: "moodTrigger"
    required property NotesWorkspace workspace
    property bool touchLayout: false
    property bool compact: false

    readonly property var mood: workspace ? workspace.mood : null
    readonly property var point: mood ? MoodScale.shownPoint(mood.value) : null
    readonly property string accessibleLabel: point ? "Настроение: " + point.title : "Отметить настроение"
    property bool dialogOpen: false

    flat: true
    width: compact ? 32 : 36
    height: width
    Accessible.name: accessibleLabel
    ToolTip.text: accessibleLabel
    ToolTip.visible: hovered
    ToolTip.delay: 500
    onClicked: dialogOpen = true

    // The glyph is the button's own child, centred like the content would be, so the settle
    // animation can name it; the content stays empty.
    contentItem: Item {}
    MoodGlyph {
        id: glyph
        anchors.centerIn: parent
        size: trigger.compact ? 23 : 26
        label: trigger.point ? trigger.point.label : ""
        color: trigger.point ? trigger.point.accent : Theme.inkSoft
        // Each new point settles in once.
        onLabelChanged: if (label !== "") settle.restart()
        SequentialAnimation {
            id: settle
            NumberAnimation { target: glyph; property: "scale"; from: 0.7; to: 1.08; duration: 180; easing.type: Easing.OutCubic }
            NumberAnimation { target: glyph; property: "scale"; to: 1; duration: 140; easing.type: Easing.InOutQuad }
        }
    }

    Loader {
        active: trigger.dialogOpen && trigger.workspace !== null
        // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
        // list's header or footer, so the components marked below use this file's ids unbound,
        // which qmllint 6.4 reports as unqualified.
        // qmllint disable unqualified
        sourceComponent: MoodDialog {
            workspace: trigger.workspace
            touchLayout: trigger.touchLayout
            onCloseRequested: trigger.dialogOpen = false
        }
        // qmllint enable unqualified
    }
}
