import QtQuick
import Kiv.Theme
import Kiv.Editor

// One of the work area's two width handles: drag it (the area grows by twice the move, as it
// stays centred) or focus it and press the arrow keys (±24 px).
Item {
    id: root

    property WorkAreaWidth model
    /// "left" or "right".
    property string side: "right"
    readonly property bool hovered: hover.hovered
    readonly property bool pressed: drag.pressed

    width: 12
    activeFocusOnTab: true
    opacity: hover.hovered || activeFocus || drag.pressed ? 1 : 0.2
    Behavior on opacity { NumberAnimation { duration: 200 } }
    Accessible.role: Accessible.Button
    Accessible.name: "Изменить ширину редактора"
    Accessible.description: "Изменить ширину редактора"

    Keys.onPressed: (event) => { event.accepted = root.model.arrowKey(root.side, event.key) }

    Rectangle {
        anchors.centerIn: parent
        width: 2
        height: 80
        radius: 1
        color: Theme.alpha(Theme.accentRgb, drag.pressed ? 0.75 : root.activeFocus ? 0.65 : hover.hovered ? 0.55 : 0.24)
    }
    HoverHandler {
        id: hover
        cursorShape: Qt.SizeHorCursor
    }
    MouseArea {
        id: drag
        anchors.fill: parent
        cursorShape: Qt.SizeHorCursor
        preventStealing: true
        onPressed: (mouse) => root.model.beginDrag(root.side, root.mapToItem(null, mouse.x, mouse.y).x)
        onPositionChanged: (mouse) => root.model.dragTo(root.mapToItem(null, mouse.x, mouse.y).x)
        onReleased: root.model.endDrag()
        onCanceled: root.model.endDrag()
    }
    Tooltip { target: root; text: "Изменить ширину редактора" }
}
