pragma ComponentBehavior: Bound

import QtQuick
import Kiv.Theme
import Kiv.Stats

// The segmented period control with a highlight that slides to the chosen period, and the range
// ("Период" and the range text) under it.
Column {
    id: root

    required property StatsController controller
    spacing: 8

    Rectangle {
        id: track
        width: buttons.width + 8
        height: 40
        radius: 20
        color: Theme.alpha(Theme.surface2, 0.9)
        border.width: 1
        border.color: Theme.borderDim

        Rectangle {
            id: highlight
            objectName: "periodHighlight"
            readonly property Item target: periodRepeater.count > 0 ? periodRepeater.itemAt(Math.max(0, root.controller.periodIndex)) : null
            visible: root.controller.periodIndex >= 0 && target !== null
            x: 4 + (target ? target.x : 0)
            y: 4
            width: target ? target.width : 0
            height: track.height - 8
            radius: height / 2
            color: "#325b6f"
            Behavior on x {
                NumberAnimation { duration: Theme.reducedMotion ? 1 : 260; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeSoft }
            }
            Behavior on width {
                NumberAnimation { duration: Theme.reducedMotion ? 1 : 260; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeSoft }
            }
        }

        Row {
            id: buttons
            x: 4
            y: 4
            Repeater {
                id: periodRepeater
                model: root.controller.periods
                delegate: StatsButton {
                    id: button
                    required property string periodId
                    required property string label
                    required property int index
                    readonly property bool chosen: root.controller.periodIndex === index
                    objectName: "period-" + periodId
                    name: label
                    width: text.implicitWidth + 28
                    height: track.height - 8
                    Accessible.checkable: true
                    Accessible.checked: chosen
                    onClicked: root.controller.periodId = periodId
                    Text {
                        id: text
                        anchors.centerIn: parent
                        text: button.label
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: button.chosen ? "#ffffff" : Theme.ink
                    }
                }
            }
        }
    }

    Row {
        spacing: 6
        Text {
            text: "Период"
            font.family: Theme.fontSans
            font.pixelSize: 12
            font.weight: Font.DemiBold
            color: Theme.inkSoft
        }
        Text {
            objectName: "rangeText"
            text: root.controller.rangeText
            font.family: Theme.fontSans
            font.pixelSize: 12
            color: Theme.ink
        }
    }
}
