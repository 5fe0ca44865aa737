pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor

// The callout control: a trigger labelled "Блок" (or "Блок: " and the current variant) that
// opens a list of the five variants. Choosing the variant the block already has turns it back
// into a paragraph; any other makes it that callout. A press outside or Escape closes it.
Item {
    id: root

    property EditorController controller
    /// "toolbar" (32 px, 12 px corners), "surface" (32 px pill) or "dock" (40 px pill).
    property string appearance: "toolbar"
    /// The list opens "below" (default) or "above" the trigger, flipping when it lacks room.
    property string placement: "below"
    property string triggerLabel: "Блок"
    property bool showCurrentVariant: true
    readonly property bool open: layer.visible
    readonly property alias trigger: trigger
    readonly property alias panel: panel

    readonly property string current: controller ? controller.calloutVariant : ""
    readonly property var currentLook: current !== "" ? _look(current) : null
    readonly property string label: currentLook && showCurrentVariant ? triggerLabel + ": " + currentLook.label : triggerLabel

    function _look(name) {
        const list = Theme.callouts
        for (let i = 0; i < list.length; ++i) if (list[i].name === name) return list[i]
        return list[0]
    }
    function toggle() { layer.visible ? dismiss() : show() }
    function show() {
        panel.place()
        layer.visible = true
        EscapeStack.push(root)
    }
    function dismiss() {
        if (!layer.visible) return
        layer.visible = false
        EscapeStack.remove(root)
    }
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === root) root.dismiss() }
    }
    Component.onDestruction: EscapeStack.remove(root)

    implicitWidth: trigger.implicitWidth
    implicitHeight: trigger.implicitHeight

    Rectangle {
        id: trigger
        readonly property bool hovered: triggerHover.hovered
        implicitHeight: root.appearance === "dock" ? 40 : 32
        implicitWidth: triggerRow.implicitWidth + 20
        width: implicitWidth
        height: implicitHeight
        radius: root.appearance === "toolbar" ? 12 : height / 2
        color: root.currentLook ? Theme.accent : triggerHover.hovered ? Theme.surface2 : "transparent"
        Accessible.role: Accessible.ButtonMenu
        Accessible.name: root.label
        Accessible.checked: !!root.currentLook
        Accessible.onPressAction: root.toggle()

        Row {
            id: triggerRow
            anchors.centerIn: parent
            spacing: 6
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 16
                height: 16
                radius: 8
                color: root.currentLook ? root.currentLook.colour : Theme.callouts[0].colour
                Text {
                    anchors.centerIn: parent
                    text: root.currentLook ? root.currentLook.mark : "i"
                    color: "white"
                    font.pixelSize: 10
                    font.weight: Font.Bold
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: root.label
                color: root.currentLook ? Theme.paper : Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 12
                font.weight: Font.DemiBold
            }
        }
        HoverHandler { id: triggerHover }
        MouseArea {
            anchors.fill: parent
            onPressed: root.toggle()
        }
        Tooltip { target: trigger; text: root.label }
    }

    Item {
        id: layer
        parent: root.Window.window ? root.Window.window.contentItem : root
        anchors.fill: parent
        visible: false
        z: Layers.editorPopover

        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onPressed: (mouse) => {
                const p = trigger.mapFromItem(layer, mouse.x, mouse.y)
                // The trigger's own press toggles; anything else outside closes.
                if (!trigger.contains(p)) root.dismiss()
                mouse.accepted = false
            }
        }

        FloatingPanel {
            id: panel
            objectName: "calloutMenu"
            width: Math.min(240, layer.width - 16)
            height: list.implicitHeight + 8
            Accessible.role: Accessible.PopupMenu
            Accessible.name: root.triggerLabel

            function place() {
                const r = trigger.mapToItem(layer, 0, 0, trigger.width, trigger.height)
                x = Math.max(8, Math.min(layer.width - 8 - width, r.x + r.width / 2 - width / 2))
                const h = height > 8 ? height : 240
                const below = r.y + r.height + 8
                const above = r.y - 8 - h
                if (root.placement === "above") y = above < 8 ? below : above
                else y = below + h > layer.height - 8 ? above : below
            }

            MouseArea { anchors.fill: parent }

            Column {
                id: list
                x: 4
                y: 4
                width: panel.width - 8
                Repeater {
                    model: Theme.callouts
                    delegate: Rectangle {
                        id: row
                        required property var modelData
                        readonly property bool isCurrent: root.current === modelData.name
                        objectName: "callout-" + modelData.name
                        width: list.width
                        height: 48
                        radius: 10
                        color: isCurrent ? modelData.fill : rowHover.hovered ? Theme.surface2 : "transparent"
                        Accessible.role: Accessible.RadioButton
                        Accessible.name: modelData.label
                        Accessible.checked: isCurrent
                        Accessible.onPressAction: row.choose()
                        function choose() {
                            root.controller.chooseCallout(modelData.name)
                            root.dismiss()
                        }
                        HoverHandler { id: rowHover }
                        MouseArea {
                            anchors.fill: parent
                            onPressed: row.choose()
                        }
                        Rectangle {
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            width: 20
                            height: 20
                            radius: 10
                            color: row.modelData.colour
                            Text {
                                anchors.centerIn: parent
                                text: row.modelData.mark
                                color: "white"
                                font.pixelSize: 11
                                font.weight: Font.Bold
                            }
                        }
                        Column {
                            x: 40
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: row.modelData.label
                                color: row.isCurrent ? row.modelData.colour : Theme.inkStrong
                                font.family: Theme.fontSans
                                font.pixelSize: 13
                                font.weight: Font.DemiBold
                            }
                            Text {
                                text: row.modelData.description
                                color: Theme.inkSoft
                                font.family: Theme.fontSans
                                font.pixelSize: 11
                            }
                        }
                        Text {
                            visible: row.isCurrent
                            anchors.right: parent.right
                            anchors.rightMargin: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: "✓"
                            color: row.modelData.colour
                        }
                    }
                }
            }
        }
    }
}
