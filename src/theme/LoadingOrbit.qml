pragma ComponentBehavior: Bound

import QtQuick
import Kiv.Theme
import QtQuick.Shapes

// A status indicator: a thin ring turning at constant speed around a softly pulsing core.
Item {
    id: root

    property string size: "medium"  // "small" 16 px, "medium" 20 px, "large" 28 px
    property string label: "Загрузка"
    readonly property real diameter: ({ small: 16, medium: 20, large: 28 })[size] ?? 20
    readonly property real ring: 1.5

    implicitWidth: diameter
    implicitHeight: diameter
    Accessible.role: Accessible.Indicator
    Accessible.name: label

    Shape {
        id: orbit
        objectName: "orbit"
        anchors.fill: parent
        // Drawn at twice the size and filtered down, so the thin turning ring stays smooth.
        layer.enabled: true
        layer.samples: 4
        layer.smooth: true
        layer.textureSize.width: Math.round(width * 2 * Screen.devicePixelRatio)
        layer.textureSize.height: Math.round(height * 2 * Screen.devicePixelRatio)

        component Edge: ShapePath {
            id: edge
            property real start: 0
            strokeWidth: root.ring
            fillColor: "transparent"
            capStyle: ShapePath.FlatCap
            PathAngleArc {
                centerX: root.width / 2; centerY: root.height / 2
                radiusX: (root.width - root.ring) / 2; radiusY: (root.height - root.ring) / 2
                startAngle: edge.start; sweepAngle: 90
            }
        }
        // The top edge in ink, the right edge in sand; the rest of the ring is clear.
        Edge { start: -135; strokeColor: Theme.alpha(Theme.shadowRgb, 0.74) }
        Edge { start: -45; strokeColor: Theme.alpha(Theme.skeletonDepthRgb, 0.58) }

        RotationAnimator on rotation {
            id: spin
            objectName: "spin"
            from: 0
            to: 360
            duration: Theme.motion.of("orbit-spin").duration
            loops: Theme.motion.of("orbit-spin").loops
            running: root.visible
        }
    }

    Rectangle {
        id: core
        objectName: "core"
        anchors.centerIn: parent
        width: root.diameter * 0.34
        height: width
        radius: width / 2
        color: Theme.accent

        SequentialAnimation {
            id: pulse
            objectName: "pulse"
            running: root.visible
            loops: Theme.motion.of("orbit-pulse").loops
            ParallelAnimation {
                NumberAnimation {
                    target: core; properties: "scale,opacity"; from: 0.82; to: 1
                    duration: Theme.motion.of("orbit-pulse").duration / 2
                    easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeSoft
                }
            }
            NumberAnimation {
                target: core; properties: "scale,opacity"; from: 1; to: 0.82
                duration: Theme.motion.of("orbit-pulse").duration / 2
                easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeSoft
            }
        }
    }

    Connections {
        target: Theme
        function onReducedMotionChanged() {
            spin.restart();
            pulse.restart();
        }
    }
}
