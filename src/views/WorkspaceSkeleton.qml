import QtQuick
import Kiv.Theme

// The note page's shape in skeleton blocks while the session or a note loads.
Item {
    id: skeleton
    objectName: "workspaceSkeleton"
    property bool headerInSurface: true
    property bool rounded: true
    property bool touch: false
    Accessible.role: Accessible.Pane
    Accessible.name: "Загрузка"

    Rectangle {
        id: paper
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.topMargin: 12
        anchors.bottomMargin: skeleton.rounded ? 16 : 0
        width: Math.min(parent.width - (skeleton.touch ? 0 : 32), 880)
        radius: skeleton.rounded ? Theme.radius : 0
        color: Theme.alpha(Theme.paper, 0.92)
        border.color: Theme.borderDim

        Column {
            x: skeleton.touch ? 12 : 32
            y: 8
            width: parent.width - x * 2
            spacing: 14

            Item {
                width: parent.width
                height: skeleton.touch || skeleton.headerInSurface ? 32 : 40
                Row {
                    spacing: 8
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater { model: 3; Skeleton { editor: true; width: 32; height: 32; radius: 16 } }
                }
                Row {
                    visible: !skeleton.touch
                    spacing: 8
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Repeater { model: 4; Skeleton { editor: true; width: 56; height: 26; radius: 13 } }
                    Skeleton { editor: true; width: 8; height: 8; radius: 4; anchors.verticalCenter: parent.verticalCenter }
                }
            }
            Skeleton {
                editor: true
                height: skeleton.touch ? 27.5 : 37.5
                width: Math.min((skeleton.touch ? 18 : 30) * 16, parent.width * 0.72)
            }
            Repeater {
                model: [0.74, 0.48, 0.62, 0.36]
                Skeleton { required property real modelData; editor: true; height: 14; width: parent.width * modelData }
            }
            Item { width: 1; height: 10 }
            Repeater {
                model: [0.86, 0.68]
                Skeleton { required property real modelData; editor: true; height: 14; width: parent.width * modelData }
            }
            Rectangle {
                width: parent.width
                height: 96
                radius: 8
                color: "transparent"
                border.color: Theme.borderDim
                Column {
                    x: 14; y: 16; spacing: 12
                    width: parent.width - 28
                    Repeater { model: [0.8, 0.6, 0.7]; Skeleton { required property real modelData; editor: true; height: 12; width: parent.width * modelData } }
                }
            }
        }
    }
}
