import QtQuick
import Kiv.Theme
import QtQuick.Shapes

// A placeholder while content loads: a warm diagonal gradient with a white band sweeping from
// left to right. `editor` gives the lighter, slower look of the editor's skeletons.
Item {
    id: root

    property real radius: Theme.radius
    property bool editor: false
    readonly property string animationName: editor ? "editor-skeleton-shimmer" : "skeleton-shimmer"
    property real shimmerX: -band

    readonly property real band: Math.max(48, width * 0.45)
    readonly property real r: Math.max(0, Math.min(radius, width / 2, height / 2))
    readonly property string outline: {
        const w = width, h = height, r = root.r;
        return `M ${r} 0 H ${w - r} A ${r} ${r} 0 0 1 ${w} ${r} V ${h - r} A ${r} ${r} 0 0 1 ${w - r} ${h}`
             + ` H ${r} A ${r} ${r} 0 0 1 0 ${h - r} V ${r} A ${r} ${r} 0 0 1 ${r} 0 Z`;
    }

    implicitWidth: 112
    implicitHeight: 12
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4

        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: 0; y1: 0; x2: root.width; y2: root.height
                GradientStop { position: 0; color: Theme.alpha(Theme.skeletonBaseRgb, root.editor ? 0.86 : 0.78) }
                GradientStop { position: 0.48; color: Theme.alpha(Theme.skeletonWarmRgb, root.editor ? 0.8 : 0.92) }
                GradientStop { position: 1; color: Theme.alpha(Theme.skeletonDepthRgb, root.editor ? 0.3 : 0.46) }
            }
            PathSvg { path: root.outline }
        }
        ShapePath {
            strokeWidth: -1
            strokeColor: "transparent"
            fillGradient: LinearGradient {
                x1: root.shimmerX; y1: 0; x2: root.shimmerX + root.band; y2: 0
                GradientStop { position: 0; color: Theme.alpha(Theme.skeletonShineRgb, 0) }
                GradientStop { position: 0.5; color: Theme.alpha(Theme.skeletonShineRgb, root.editor ? 0.42 : 0.55) }
                GradientStop { position: 1; color: Theme.alpha(Theme.skeletonShineRgb, 0) }
            }
            PathSvg { path: root.outline }
        }
    }

    NumberAnimation on shimmerX {
        id: shimmer
        objectName: "shimmer"
        from: -root.band
        to: root.width
        duration: Theme.motion.of(root.animationName).duration
        loops: Theme.motion.of(root.animationName).loops
        easing.type: Easing.BezierSpline
        easing.bezierCurve: Theme.easeSoft
        running: root.visible
    }

    Connections {
        target: Theme
        function onReducedMotionChanged() { shimmer.restart() }
    }
}
