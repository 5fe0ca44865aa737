import QtQuick
import Kiv.Theme

// A toolbar button: looks "ghost" (default), "outline" or "solid" (accent fill); sizes "small"
// (28 px), "medium" (32 px) or "icon" (32 px square). It acts on pointer press and never takes
// the keyboard focus, so the text keeps its selection while it is used. `active` shows the
// pressed look of a switch.
Rectangle {
    id: root

    property string text: ""
    /// An EditorIcon name shown before the text.
    property string iconName: ""
    property int iconLevel: 0
    property string look: "ghost"
    property string size: "medium"
    /// A switch that is on (accent fill, paper text); reported as checked.
    property bool active: false
    /// A switch: reported as checkable.
    property bool checkable: false
    /// Accessible name; defaults to the tooltip, then the text.
    property string accessibleName: ""
    property string tooltip: ""
    property string shortcut: ""
    property string tooltipPlacement: "below"
    readonly property bool hovered: hover.hovered
    readonly property bool down: press.pressed

    /// Pressed (pointer) or activated (assistive technology).
    signal activated()

    readonly property color foreground: active ? Theme.paper : look === "solid" ? Theme.paper : Theme.ink
    implicitHeight: size === "small" ? 28 : 32
    implicitWidth: size === "icon" ? 32 : content.implicitWidth + (size === "small" ? 16 : 24)
    radius: 12
    opacity: enabled ? 1 : 0.4
    scale: press.pressed ? 0.985 : 1
    color: active ? Theme.accent
         : look === "solid" ? Theme.accent
         : look === "outline" ? Theme.alpha(Theme.paper, 0.75)
         : hover.hovered ? Theme.surface2 : "transparent"
    border.width: look === "outline" && !active ? 1 : 0
    border.color: Theme.borderDim
    activeFocusOnTab: false
    Behavior on scale { NumberAnimation { duration: 120 } }

    Accessible.role: Accessible.Button
    Accessible.name: accessibleName !== "" ? accessibleName : tooltip !== "" ? tooltip : text
    Accessible.checkable: checkable
    Accessible.checked: active
    Accessible.onPressAction: if (enabled) root.activated()

    Row {
        id: content
        anchors.centerIn: parent
        spacing: 6
        EditorIcon {
            visible: root.iconName !== ""
            anchors.verticalCenter: parent.verticalCenter
            name: root.iconName
            level: root.iconLevel
            color: root.foreground
            size: 16
        }
        Text {
            visible: root.text !== ""
            anchors.verticalCenter: parent.verticalCenter
            text: root.text
            color: root.foreground
            font.family: Theme.fontSans
            font.pixelSize: root.size === "small" ? 12 : 14
            font.weight: Font.DemiBold
        }
    }

    HoverHandler {
        id: hover
    }
    MouseArea {
        id: press
        anchors.fill: parent
        enabled: root.enabled
        onPressed: root.activated()
    }
    Tooltip {
        target: root
        text: root.tooltip
        shortcut: root.shortcut
        placement: root.tooltipPlacement
    }
}
