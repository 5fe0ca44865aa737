import QtQuick
import Kiv.Theme

// A soft card: translucent white with the panel shadow; on hover plain white with the card
// shadow and an accent hairline. `active` marks the chosen card.
Item {
    id: root

    property bool active: false
    property real radius: Theme.radius
    readonly property bool hovered: hover.hovered
    default property alias content: body.data

    HoverHandler { id: hover }

    SoftShadow {
        anchors.fill: surface
        kind: root.hovered ? "card" : "panel"
        radius: root.radius
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: root.radius
        color: root.hovered ? "#ffffff" : "#ebffffff"
        border.width: 1
        border.color: root.active ? Theme.alpha(Theme.accent, 0x33 / 255)
                    : root.hovered ? Theme.alpha(Theme.accent, 0x1f / 255) : "#ffffff"
    }

    Item {
        id: body
        anchors.fill: parent
    }
}
