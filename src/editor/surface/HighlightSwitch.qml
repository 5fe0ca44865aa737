pragma ComponentBehavior: Bound

import QtQuick
import Kiv.Theme
import Kiv.Editor

// The highlight switch and, while the tool is on, the colour palette after it. With text
// selected the switch applies the current colour once (the eraser erases) and leaves the tool
// off; otherwise it turns the tool on or off.
Row {
    id: root

    property EditorController controller
    /// Swatch size: "small" (20 px) or "medium" (24 px).
    property string swatchSize: "small"
    readonly property bool active: !!controller && controller.highlightActive
    readonly property string colour: controller ? controller.highlightColor : "yellow"

    function _swatch(name) {
        const list = root.controller ? root.controller.palette : []
        for (let i = 0; i < list.length; ++i) if (list[i].name === name) return list[i]
        return { swatch: "#ffeb3b", label: "Yellow", eraser: false }
    }

    spacing: 2

    EditorButton {
        id: toggle
        size: "small"
        checkable: true
        active: root.active
        iconName: "marker"
        tooltip: root.active ? "Disable highlight" : "Enable highlight"
        width: implicitWidth + 14
        onActivated: root.controller.toggleHighlight()

        Rectangle {
            visible: !root._swatch(root.colour).eraser
            anchors.right: parent.right
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            width: 10
            height: 10
            radius: 5
            color: root._swatch(root.colour).swatch
            border.width: 1
            border.color: Theme.borderDim
        }
        EditorIcon {
            visible: root._swatch(root.colour).eraser
            anchors.right: parent.right
            anchors.rightMargin: 6
            anchors.verticalCenter: parent.verticalCenter
            name: "eraser"
            size: 12
            color: toggle.foreground
        }
    }

    Rectangle {
        visible: root.active
        anchors.verticalCenter: parent.verticalCenter
        width: 13
        height: 20
        color: "transparent"
        Rectangle { x: 6; width: 1; height: 20; color: Theme.borderDim }
    }

    Repeater {
        model: root.active ? root.controller.palette : []
        delegate: Rectangle {
            id: swatch
            required property var modelData
            readonly property bool isCurrent: root.colour === modelData.name
            readonly property bool hovered: swatchHover.hovered
            anchors.verticalCenter: parent ? parent.verticalCenter : undefined
            width: root.swatchSize === "medium" ? 24 : 20
            height: width
            radius: width / 2
            scale: isCurrent || swatchHover.hovered ? 1.1 : 1
            color: modelData.eraser ? Theme.paper : modelData.swatch
            border.width: 2
            border.color: isCurrent ? Theme.accent : "transparent"
            Accessible.role: Accessible.RadioButton
            Accessible.name: modelData.label
            Accessible.checked: isCurrent
            Accessible.onPressAction: root.controller.highlightColor = modelData.name
            EditorIcon {
                visible: swatch.modelData.eraser
                anchors.centerIn: parent
                name: "eraser"
                size: 12
            }
            HoverHandler { id: swatchHover }
            MouseArea {
                anchors.fill: parent
                onPressed: root.controller.highlightColor = swatch.modelData.name
            }
            Tooltip { target: swatch; text: swatch.modelData.label }
        }
    }
}
