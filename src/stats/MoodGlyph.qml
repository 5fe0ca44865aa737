import QtQuick
import QtQuick.Shapes

// A mood label's glyph on a 32-unit square, stroked in `color` with a light fill: "awful" a drop
// over a downturned mouth, "bad" two uneven arcs and a dot, "ok" a circle crossed by a level
// line, "good" a stem with two leaves, "great" a four-pointed star with two sparks; without a
// label a neutral circle with a fainter level line.
Item {
    id: root

    property string label: ""
    property color color: "#6f5b45"
    property real size: 16

    readonly property var paths: ({
        "awful": "M 16 5 C 12 11 10 13 10 16 A 6 6 0 0 0 22 16 C 22 13 20 11 16 5 Z M 11 27 Q 16 23 21 27",
        "bad": "M 6 14 Q 11 8 16 13 M 15 21 Q 21 15 26 19 M 9 25 L 9.1 25",
        "ok": "M 16 6 A 10 10 0 1 1 15.99 6 Z M 8 16 H 24",
        "good": "M 16 27 V 12 M 16 18 C 10 18 8 14 8 10 C 13 10 16 13 16 18 M 16 14 C 21 14 24 11 24 6 C 19 6 16 9 16 14",
        "great": "M 16 4 L 18.5 13.5 L 28 16 L 18.5 18.5 L 16 28 L 13.5 18.5 L 4 16 L 13.5 13.5 Z M 25 5 L 25.1 5 M 7 25 L 7.1 25"
    })

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        transform: Scale { xScale: root.width / 32; yScale: root.height / 32 }

        ShapePath {
            strokeColor: root.color
            strokeWidth: 2
            fillColor: Qt.rgba(root.color.r, root.color.g, root.color.b, root.label === "" ? 0 : 0.16)
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: root.paths[root.label] ?? "M 16 6 A 10 10 0 1 1 15.99 6 Z" }
        }
        ShapePath {
            strokeColor: Qt.rgba(root.color.r, root.color.g, root.color.b, root.paths[root.label] ? 0 : 0.5)
            strokeWidth: 2
            fillColor: "transparent"
            PathSvg { path: "M 10 16 H 22" }
        }
    }
}
