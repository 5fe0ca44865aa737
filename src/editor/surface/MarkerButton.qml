pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor

// The marker: a round button with the current colour. While the tool is on, a press turns it
// off; otherwise it opens or closes a column of colour swatches. A swatch sets the colour and,
// with no text selected, turns the tool on; with text selected it marks (or erases) that text
// once. The column closes only by a choice or the button.
Item {
    id: root

    property EditorController controller
    /// 40 px ("floating") or 32 px ("surface", inside the work area's chrome).
    property string look: "surface"
    /// The swatches open "above" (default) or "below" the button.
    property string placement: "above"
    readonly property bool popoverOpen: popover.visible
    readonly property alias button: button
    readonly property alias popover: popover

    readonly property bool active: !!controller && controller.highlightActive
    readonly property var current: {
        const list = controller ? controller.palette : []
        const name = controller ? controller.highlightColor : "yellow"
        for (let i = 0; i < list.length; ++i) if (list[i].name === name) return list[i]
        return { swatch: "#ffeb3b", label: "Yellow", eraser: false }
    }

    implicitWidth: button.width
    implicitHeight: button.height

    function _close() { popover.visible = false }

    Rectangle {
        id: button
        readonly property bool hovered: hover.hovered
        width: root.look === "floating" ? 40 : 32
        height: width
        radius: width / 2
        color: root.active ? Theme.accent : hover.hovered ? Theme.surface2 : Theme.alpha(Theme.paper, 0.92)
        border.width: root.popoverOpen ? 2 : 1
        border.color: root.popoverOpen ? Theme.accent : Theme.borderDim
        Accessible.role: Accessible.Button
        Accessible.name: "Маркер"
        Accessible.checkable: true
        Accessible.checked: root.active
        Accessible.onPressAction: press()

        function press() {
            if (root.active) {
                root.controller.highlightActive = false
                root._close()
            } else {
                if (!popover.visible) {
                    popover.made = true
                    popover.place()
                }
                popover.visible = !popover.visible
            }
        }

        EditorIcon {
            anchors.centerIn: parent
            name: root.current.eraser ? "eraser" : "marker"
            color: root.active ? Theme.paper : Theme.ink
            size: 16
        }
        Rectangle {
            visible: !root.current.eraser
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            anchors.margins: 4
            width: 8
            height: 8
            radius: 4
            color: root.current.swatch
            border.width: 1
            border.color: Theme.paper
        }
        HoverHandler { id: hover }
        MouseArea {
            anchors.fill: parent
            onPressed: button.press()
        }
        Tooltip { target: button; text: "Маркер" }
    }

    Rectangle {
        id: popover
        objectName: "markerPopover"
        parent: root.Window.window ? root.Window.window.contentItem : root
        visible: false
        // The swatches are made on the first opening.
        property bool made: false
        z: Layers.editorPopover
        width: 44
        height: swatches.implicitHeight + 16
        radius: 22
        color: Theme.paper
        border.width: 1
        border.color: Theme.borderDim

        function place() {
            if (!parent) return
            const r = button.mapToItem(parent, 0, 0, button.width, button.height)
            x = Math.max(8, Math.min(parent.width - 8 - width, r.x + r.width / 2 - width / 2))
            const h = height > 16 ? height : 244
            const above = r.y - 8 - h
            const below = r.y + r.height + 8
            if (root.placement === "below") y = below + h > parent.height - 8 ? above : below
            else y = above < 8 ? below : above
        }

        Column {
            id: swatches
            anchors.centerIn: parent
            spacing: 6
            Repeater {
                model: root.controller && popover.made ? root.controller.palette : []
                delegate: Rectangle {
                    id: sw
                    required property var modelData
                    readonly property bool hovered: swHover.hovered
                    width: 28
                    height: 28
                    radius: 14
                    color: modelData.eraser ? Theme.paper : modelData.swatch
                    border.width: root.controller && root.controller.highlightColor === modelData.name ? 3 : 1
                    border.color: root.controller && root.controller.highlightColor === modelData.name ? Theme.inkStrong : Theme.borderDim
                    Accessible.role: Accessible.Button
                    Accessible.name: "Маркер: " + modelData.label
                    Accessible.onPressAction: sw.choose()
                    function choose() {
                        root.controller.chooseMarkerColor(modelData.name)
                        root._close()
                    }
                    EditorIcon {
                        visible: sw.modelData.eraser
                        anchors.centerIn: parent
                        name: "eraser"
                        size: 14
                    }
                    HoverHandler { id: swHover }
                    MouseArea {
                        anchors.fill: parent
                        onPressed: sw.choose()
                    }
                    Tooltip { target: sw; text: sw.modelData.label; placement: "above" }
                }
            }
        }
    }
}
