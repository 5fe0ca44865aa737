import QtQuick
import QtQuick.Window
import Kiv.Theme

// A one-line hint under (or above) a control, 400 ms after the pointer rests on it; it hides as
// soon as the pointer leaves. Declare it inside the control: `Tooltip { target: parent; text: "Undo"; shortcut: "⌘Z" }`;
// the target needs a `hovered` property.
Item {
    id: root

    /// The control it describes.
    property Item target: parent
    property string text: ""
    /// An optional shortcut shown in a chip after the text.
    property string shortcut: ""
    /// Below the control (default) or "above".
    property string placement: "below"
    readonly property bool shown: _open

    readonly property Item _overlay: root.Window.window ? root.Window.window.contentItem : null
    // Any control with a `hovered` property (qmllint knows the target only as an Item).
    readonly property bool _hovered: !!target && !!target.hovered && target.enabled !== false && text !== "" // qmllint disable type
    // The card exists only while it shows: a window has many controls with hints and shows one.
    property bool _open: false

    on_HoveredChanged: {
        if (_hovered) delay.restart()
        else { delay.stop(); _open = false }
    }

    Timer {
        id: delay
        interval: 400
        onTriggered: root._open = root._hovered
    }

    Loader {
        active: root._open
        sourceComponent: cardComponent
    }

    // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader, so
    // the card reaches this file's ids unbound, which qmllint 6.4 reports as unqualified.
    // qmllint disable unqualified
    Component {
        id: cardComponent
        Rectangle {
            id: card
            parent: root._overlay ?? root
            z: Layers.editorPopover
            width: Math.min(row.implicitWidth + 16, 320, (parent ? parent.width : 320) - 16)
            height: row.implicitHeight + 10
            radius: 8
            color: Theme.inkStrong
            Accessible.role: Accessible.ToolTip
            Accessible.name: root.text
            // Each showing makes the card anew, its text laid out by now.
            Component.onCompleted: place()

            function place() {
                if (!root.target || !parent) return
                const r = root.target.mapToItem(parent, 0, 0, root.target.width, root.target.height)
                const assumed = Math.min(root.target.width + 120, parent.width - 16)
                const centre = Math.max(8 + assumed / 2, Math.min(parent.width - 8 - assumed / 2, r.x + r.width / 2))
                x = Math.max(8, Math.min(parent.width - 8 - width, centre - width / 2))
                const below = r.y + r.height + 6
                const above = r.y - 6 - height
                const wantAbove = root.placement === "above"
                if (wantAbove) y = above < 8 ? below : above
                else y = below + 40 > parent.height - 8 ? above : below
            }

            Row {
                id: row
                anchors.centerIn: parent
                spacing: 6
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: root.text
                    color: Theme.paper
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    elide: Text.ElideRight
                }
                Rectangle {
                    visible: root.shortcut !== ""
                    anchors.verticalCenter: parent.verticalCenter
                    width: chip.implicitWidth + 8
                    height: chip.implicitHeight + 2
                    radius: 4
                    color: Theme.surface2
                    Text {
                        id: chip
                        anchors.centerIn: parent
                        text: root.shortcut
                        color: Theme.inkStrong
                        font.family: Theme.fontMono
                        font.pixelSize: 10
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
