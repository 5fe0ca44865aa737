import QtQuick
import Kiv.Theme

// A soft warm shadow behind a rounded surface; fill the surface with it and put it first.
SoftGlow {
    id: root

    property string kind: "panel"
    property real radius: Theme.radius
    readonly property themeShadow look: Theme.shadow(kind)

    glowRadius: look.blur / 2
    spread: 0.05
    color: look.color
    cornerRadius: radius + glowRadius
    transform: Translate { x: root.look.x; y: root.look.y }
}
