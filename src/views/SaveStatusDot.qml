import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The one place where open, save and delete errors show: an 8 px dot whose tooltip tells the
// state (storage offline, the error, unsaved changes, saved).
Item {
    id: dot
    objectName: "saveStatusDot"
    required property NotesWorkspace workspace
    readonly property int status: workspace ? workspace.saveStatus : NotesWorkspace.Offline
    readonly property string tip: workspace ? workspace.saveStatusText : ""

    width: 16
    height: 16
    Accessible.role: Accessible.StaticText
    Accessible.name: tip

    Rectangle {
        id: body
        anchors.centerIn: parent
        width: 8
        height: 8
        radius: 4
        color: dot.status === NotesWorkspace.Offline ? Theme.borderDim
             : dot.status === NotesWorkspace.Error ? "#f87171"
             : dot.status === NotesWorkspace.Dirty ? "#fbbf24" : "#4ade80"
        // The pulse of unsaved changes (1 → 0.45 → 1 in 1.4 s, sine-eased) steps ten times a
        // second on a timer: an animation at the display's rate keeps the render loop drawing
        // for as long as the user types, and each key waits for the frame already under way.
        property real phase: 0
        opacity: 1 - 0.55 * (1 - Math.cos(2 * Math.PI * phase / 1400)) / 2
        Timer {
            interval: 100
            repeat: true
            // Ends a started cycle, as the smooth pulse did.
            running: dot.status === NotesWorkspace.Dirty || body.phase > 0
            onTriggered: body.phase = (body.phase + interval) % 1400
        }
    }

    HoverHandler { id: hover }
    ToolTip.text: tip
    ToolTip.visible: hover.hovered
}
