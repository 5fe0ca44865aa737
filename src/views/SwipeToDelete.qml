import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Editor
import Kiv.Services

// A list card that a finger swipes left to reveal its delete button (touch layout only). The
// card is the one child and passes its touches to the list controller (SwipeTouch), which
// decides how far it moves, whether it stays open and which click is not a click.
Item {
    id: root
    required property NoteListController list
    required property string noteId
    required property string deleteLabel
    /// All delete controls rest while any delete runs.
    property bool deleteEnabled: true
    default property alias card: holder.data
    signal deleteRequested()

    readonly property bool touch: Services.layout.touchLayout
    readonly property bool dragging: list.swipeDragId === noteId
    readonly property real offset: !touch ? 0
                                   : dragging ? list.swipeOffset
                                   : list.swipeOpen === noteId ? 76 : 0

    implicitHeight: holder.childrenRect.height

    // The button exists in touch layout only; a pointer layout never swipes.
    Loader {
        active: root.touch
        anchors.right: parent.right
        width: 76
        height: parent.height
        // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
        // list's header or footer, so the components marked below use this file's ids unbound,
        // which qmllint 6.4 reports as unqualified.
        // qmllint disable unqualified
        sourceComponent: AbstractButton {
            objectName: "swipeDelete-" + root.noteId
            visible: holder.x < 0
            enabled: root.deleteEnabled && root.offset === 76
            Accessible.role: Accessible.Button
            Accessible.name: root.deleteLabel
            background: Rectangle { color: "#c95745"; radius: 14 }
            contentItem: Item {
                EditorIcon { anchors.centerIn: parent; name: "trash"; size: 20; color: "#ffffff" }
            }
            onClicked: root.deleteRequested()
        }
        // qmllint enable unqualified
    }

    Item {
        id: holder
        width: parent.width
        height: parent.height
        x: -root.offset
        Behavior on x {
            enabled: !root.dragging
            NumberAnimation {
                duration: Theme.duration("soft-transition")
                easing.type: Easing.BezierSpline
                easing.bezierCurve: Theme.easeSoft
            }
        }
    }
}
