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
        SequentialAnimation on opacity {
            running: dot.status === NotesWorkspace.Dirty
            loops: Animation.Infinite
            alwaysRunToEnd: true
            NumberAnimation { from: 1; to: 0.45; duration: 700; easing.type: Easing.InOutSine }
            NumberAnimation { from: 0.45; to: 1; duration: 700; easing.type: Easing.InOutSine }
        }
    }

    HoverHandler { id: hover }
    ToolTip.text: tip
    ToolTip.visible: hover.hovered
}
