pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Shapes
import Kiv.Theme
import Kiv.Stats

// One chart's plot: a monotone area or line from the C++ geometry, horizontal grid lines, the
// value and day axes, an optional dashed average line, reference bands, the selected-day marker,
// the hovered column with its tooltip, and a click that selects the day under the pointer.
Item {
    id: root

    required property StatsController controller
    /// "words", "notes", "mood" or "hourly": which tooltip and which selection.
    property string chart: "words"
    /// What assistive technology calls the chart (its card's title).
    property string title: ""
    /// The controller's chart record: values, labels, average.
    property var series: ({})
    property bool area: true
    property color stroke: "#a76f2a"
    property real strokeWidth: 2.4
    property real fillFrom: 0.28
    property real fillTo: 0.03
    property bool dots: false
    property real fixedMax: 0
    property bool integerTicks: false
    property bool compactTicks: true
    property int labelEvery: 0
    property int selectedIndex: -1
    property color averageColor: "#d6a94f"
    property real averageOpacity: 0.8
    /// [{from, to, color}] in value units.
    property var bands: []
    property real topMargin: 16
    property bool selectable: true
    property int hoveredIndex: -1

    readonly property real axisWidth: 44
    readonly property real axisHeight: 22
    readonly property color violet: "#6f58b9"

    Accessible.role: Accessible.Chart
    Accessible.name: root.title

    ChartGeometry {
        id: geometry
        values: root.series.values ?? []
        labels: root.series.labels ?? []
        plotWidth: plot.width
        plotHeight: plot.height
        fixedMax: root.fixedMax
        integerTicks: root.integerTicks
        compactTicks: root.compactTicks
        labelEvery: root.labelEvery
        minLabelSpacing: 40
        average: root.series.average ?? null
        selectedIndex: root.selectedIndex
    }

    Repeater {
        model: geometry.yTicks
        delegate: Text {
            required property var modelData
            x: 0
            width: root.axisWidth - 8
            y: plot.y + modelData.y - height / 2
            horizontalAlignment: Text.AlignRight
            text: modelData.label
            font.family: Theme.fontSans
            font.pixelSize: 11
            color: Theme.ink
        }
    }

    Item {
        id: plot
        objectName: "plot"
        x: root.axisWidth
        y: root.topMargin
        width: Math.max(0, root.width - root.axisWidth - 8)
        height: Math.max(0, root.height - root.topMargin - 4 - root.axisHeight)

        Repeater {
            model: root.bands
            delegate: Rectangle {
                required property var modelData
                width: plot.width
                y: plot.height - modelData.to / (root.fixedMax || 100) * plot.height
                height: (modelData.to - modelData.from) / (root.fixedMax || 100) * plot.height
                color: modelData.color
            }
        }

        Repeater {
            model: geometry.yTicks
            delegate: Rectangle {
                required property var modelData
                width: plot.width
                height: 1
                y: Math.round(modelData.y)
                color: Theme.borderDim
                opacity: 0.6
            }
        }

        Rectangle {
            objectName: "hoverColumn"
            visible: root.hoveredIndex >= 0
            width: Math.max(6, geometry.count > 1 ? geometry.step : plot.width)
            height: plot.height
            x: (geometry.step, geometry.xAt(Math.max(0, root.hoveredIndex))) - width / 2
            color: Qt.rgba(50 / 255, 91 / 255, 111 / 255, 0.10)
        }

        // The area and the line in their pieces, then the average line and the selected-day marker,
        // drawn together into one antialiased layer.
        Item {
            objectName: "series"
            anchors.fill: parent
            layer.enabled: true
            layer.samples: 4

            Repeater {
                model: geometry.pieces
                delegate: Shape {
                    id: areaPiece
                    required property string area
                    anchors.fill: parent
                    ShapePath {
                        strokeWidth: -1
                        strokeColor: "transparent"
                        fillGradient: LinearGradient {
                            x1: 0; y1: 0; x2: 0; y2: plot.height
                            GradientStop { position: 0; color: Theme.alpha(root.stroke, root.fillFrom) }
                            GradientStop { position: 1; color: Theme.alpha(root.stroke, root.fillTo) }
                        }
                        PathSvg { path: root.area ? areaPiece.area : "" }
                    }
                }
            }
            Repeater {
                model: geometry.pieces
                delegate: Shape {
                    id: linePiece
                    required property string line
                    anchors.fill: parent
                    ShapePath {
                        strokeColor: root.stroke
                        strokeWidth: root.strokeWidth
                        fillColor: "transparent"
                        capStyle: ShapePath.RoundCap
                        joinStyle: ShapePath.RoundJoin
                        PathSvg { path: linePiece.line }
                    }
                }
            }
            Shape {
                anchors.fill: parent
                ShapePath {
                    strokeColor: root.averageColor
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [5 / 1.5, 5 / 1.5]
                    PathSvg { path: geometry.averageY >= 0 ? `M 0 ${geometry.averageY} H ${plot.width}` : "" }
                }
                ShapePath {
                    strokeColor: Theme.alpha(root.violet, 0.72)
                    strokeWidth: 1.5
                    fillColor: "transparent"
                    strokeStyle: ShapePath.DashLine
                    dashPattern: [4 / 1.5, 4 / 1.5]
                    PathSvg { path: geometry.selectedX >= 0 ? `M ${geometry.selectedX} 0 V ${plot.height}` : "" }
                }
            }
        }

        Repeater {
            model: root.dots ? geometry.dots : []
            delegate: Rectangle {
                required property var modelData
                width: 4
                height: 4
                radius: 2
                x: modelData.x - 2
                y: modelData.y - 2
                color: root.stroke
            }
        }

        Rectangle {
            objectName: "activePoint"
            readonly property int index: root.hoveredIndex >= 0 ? root.hoveredIndex : root.selectedIndex
            readonly property real pointY: (geometry.linePath, geometry.yAt(index))
            visible: index >= 0 && pointY >= 0
            width: 10
            height: 10
            radius: 5
            x: (geometry.step, geometry.xAt(Math.max(0, index))) - 5
            y: pointY - 5
            color: root.violet
            border.width: 2
            border.color: Theme.paper
        }

        MouseArea {
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: root.selectable ? Qt.PointingHandCursor : Qt.ArrowCursor
            onPositionChanged: mouse => root.hoveredIndex = geometry.indexAt(mouse.x)
            onExited: root.hoveredIndex = -1
            onClicked: mouse => {
                if (root.selectable) root.controller.selectPoint(root.chart, geometry.indexAt(mouse.x));
            }
        }

        Rectangle {
            id: tip
            objectName: "tooltip"
            readonly property var info: root.hoveredIndex >= 0 ? root.controller.tooltip(root.chart, root.hoveredIndex) : ({})
            visible: root.hoveredIndex >= 0 && info.title !== undefined
            width: tipColumn.width + 20
            height: tipColumn.height + 14
            radius: 10
            color: Theme.paper
            border.width: 1
            border.color: Theme.borderDim
            x: {
                const px = (geometry.step, geometry.xAt(Math.max(0, root.hoveredIndex))) + 12;
                return px + width > plot.width ? px - width - 24 : px;
            }
            y: 4
            Column {
                id: tipColumn
                x: 10
                y: 7
                spacing: 2
                Text {
                    text: tip.info.title ?? ""
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                    font.weight: Font.DemiBold
                    color: Theme.inkStrong
                }
                Text {
                    text: (tip.info.name ?? "") + ": " + (tip.info.value ?? "")
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                    color: Theme.ink
                }
            }
        }
    }

    Repeater {
        model: geometry.xTicks
        delegate: Text {
            required property var modelData
            y: plot.y + plot.height + 6
            x: Math.max(0, Math.min(root.width - width, plot.x + modelData.x - width / 2))
            text: modelData.label
            font.family: Theme.fontSans
            font.pixelSize: 11
            color: Theme.ink
        }
    }

}
