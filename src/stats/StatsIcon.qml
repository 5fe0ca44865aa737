import QtQuick
import QtQuick.Shapes

// The dashboard's line icons on a 24-unit square: "bars", "document", "lines", "calendar",
// "clock", "pulse", "sun", "grid", "trophy", "alert".
Item {
    id: root

    property string name: "bars"
    property color color: "#6f5b45"
    property real size: 18

    readonly property var paths: ({
        "bars": "M 5 20 V 11 M 12 20 V 5 M 19 20 V 14",
        "document": "M 6 3 H 14 L 19 8 V 21 H 6 Z M 14 3 V 8 H 19 M 9 13 H 16 M 9 17 H 14",
        "lines": "M 4 7 H 20 M 4 12 H 20 M 4 17 H 14",
        "calendar": "M 4 6 H 20 V 20 H 4 Z M 4 10 H 20 M 8 3 V 7 M 16 3 V 7",
        "clock": "M 12 3 A 9 9 0 1 1 11.99 3 Z M 12 7 V 12 L 15 14",
        "pulse": "M 3 12 H 7 L 9.5 6 L 13.5 18 L 16 12 H 21",
        "sun": "M 12 8 A 4 4 0 1 1 11.99 8 Z M 12 2 V 4 M 12 20 V 22 M 2 12 H 4 M 20 12 H 22 M 5 5 L 6.5 6.5 M 17.5 17.5 L 19 19 M 5 19 L 6.5 17.5 M 17.5 6.5 L 19 5",
        "grid": "M 4 4 H 10 V 10 H 4 Z M 14 4 H 20 V 10 H 14 Z M 4 14 H 10 V 20 H 4 Z M 14 14 H 20 V 20 H 14 Z",
        "trophy": "M 7 4 H 17 V 9 A 5 5 0 0 1 7 9 Z M 7 6 H 4 A 3 3 0 0 0 7 11 M 17 6 H 20 A 3 3 0 0 1 17 11 M 12 14 V 18 M 8 20 H 16",
        "alert": "M 12 3 L 22 20 H 2 Z M 12 9 V 14 M 12 17 V 17.5"
    })

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    Shape {
        anchors.fill: parent
        layer.enabled: true
        layer.samples: 4
        transform: Scale { xScale: root.width / 24; yScale: root.height / 24 }

        ShapePath {
            strokeColor: root.color
            strokeWidth: 1.7
            fillColor: "transparent"
            capStyle: ShapePath.RoundCap
            joinStyle: ShapePath.RoundJoin
            PathSvg { path: root.paths[root.name] ?? root.paths["bars"] }
        }
    }
}
