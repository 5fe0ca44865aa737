import QtQuick
import Kiv.Theme
import QtQuick.Shapes

// The page background: a vertical paper gradient with warm glows at the top corners and a
// fixed light layer above it. It ignores the pointer.
Item {
    id: root

    readonly property real diagonal: Math.sqrt(width * width + height * height)

    // Painted once into a texture: the ground only changes with the window's size.
    layer.enabled: true

    component Glow: ShapePath {
        id: glow
        property real cx: 0
        property real cy: 0
        property real reach: 0
        property color tint
        strokeWidth: -1
        strokeColor: "transparent"
        fillGradient: RadialGradient {
            centerX: glow.cx; centerY: glow.cy; centerRadius: glow.reach
            focalX: glow.cx; focalY: glow.cy
            GradientStop { position: 0; color: glow.tint }
            GradientStop { position: 1; color: Qt.rgba(glow.tint.r, glow.tint.g, glow.tint.b, 0) }
        }
        startX: 0; startY: 0
        PathLine { x: root.width; y: 0 }
        PathLine { x: root.width; y: root.height }
        PathLine { x: 0; y: root.height }
        PathLine { x: 0; y: 0 }
    }

    Rectangle {
        anchors.fill: parent
        gradient: Gradient {
            GradientStop { position: 0; color: Theme.surface }
            GradientStop { position: 0.52; color: "#f5efe7" }
            GradientStop { position: 1; color: Theme.surface2 }
        }
    }

    Shape {
        anchors.fill: parent
        Glow {
            cx: 0; cy: 0; reach: root.diagonal * 0.34
            tint: Theme.alpha(Theme.skeletonDepthRgb, 0.32)
        }
        Glow {
            cx: root.width; cy: 0; reach: root.diagonal * 0.36
            tint: Theme.alpha(Theme.skeletonWarmRgb, 0.9)
        }
    }

    Shape {
        anchors.fill: parent
        opacity: 0.9
        Glow {
            cx: root.width * 0.2; cy: root.height * 0.18
            reach: Math.hypot(root.width * 0.8, root.height * 0.82) * 0.18
            tint: Theme.alpha(Theme.skeletonShineRgb, 0.72)
        }
        Glow {
            cx: root.width * 0.82; cy: root.height * 0.12
            reach: Math.hypot(root.width * 0.82, root.height * 0.88) * 0.24
            tint: Theme.alpha(Theme.skeletonDepthRgb, 0.16)
        }
    }
}
