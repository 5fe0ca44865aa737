import QtQuick
import Kiv.Theme

// A soft warm shadow behind a rounded surface; fill the surface with it and put it first.
SoftGlow {
    id: root

    property string kind: "panel"
    property real radius: Theme.radius
    readonly property var spec: Theme.shadows[kind] ?? Theme.shadows["none"]

    glowRadius: spec.blur / 2
    spread: 0.05
    color: spec.color
    cornerRadius: radius + glowRadius
    transform: Translate { x: root.spec.x; y: root.spec.y }
}
