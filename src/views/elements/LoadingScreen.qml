import QtQuick
import Kiv.Theme

// The whole viewport while the signed-in user's profile loads: the mark and two placeholder
// lines on a small card that settles in.
Rectangle {
    id: root

    anchors.fill: parent
    color: Theme.surface
    Accessible.role: Accessible.Indicator
    Accessible.name: "Загрузка"

    Item {
        id: card
        objectName: "loadingCard"
        anchors.centerIn: parent
        anchors.verticalCenterOffset: settle.offset
        width: row.implicitWidth + 40
        height: row.implicitHeight + 32
        opacity: settle.progress

        SoftShadow {
            anchors.fill: parent
            kind: "soft"
            radius: 22
        }
        Rectangle {
            anchors.fill: parent
            radius: 22
            color: Theme.alpha(Theme.paper, 0.82)
            border.width: 1
            border.color: Theme.borderDim
        }
        Row {
            id: row
            anchors.centerIn: parent
            spacing: 14

            BrandMark {
                width: 44
                height: 44
                // 10 px corners come from the mark's own tile at this size.
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                spacing: 8
                Skeleton {
                    width: 112
                    height: 10
                    radius: 5
                }
                Skeleton {
                    width: 80
                    height: 8
                    radius: 4
                    opacity: 0.8
                }
            }
        }

        // "block-settle": in from 4 px below.
        QtObject {
            id: settle
            property real progress: 0
            readonly property real offset: (1 - progress) * 4
        }
        NumberAnimation {
            target: settle
            property: "progress"
            from: 0
            to: 1
            running: true
            duration: Theme.duration("block-settle")
            easing.type: Easing.BezierSpline
            easing.bezierCurve: Theme.easeSoft
        }
    }
}
