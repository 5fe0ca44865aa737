pragma ComponentBehavior: Bound

import QtQuick
import Kiv.Theme
import Kiv.Stats

// One column of the mood context: its title and the activities with count, bar and share, or a
// dashed "Нет тегов" box.
Column {
    id: root

    property string title: ""
    property RowsModel rows
    property color barColor: "#2f8f83"
    spacing: 8

    Text {
        text: root.title
        font.family: Theme.fontSans
        font.pixelSize: 12
        font.weight: Font.Bold
        color: Theme.inkSoft
    }

    Rectangle {
        visible: root.rows && root.rows.count === 0
        width: parent.width
        height: 44
        radius: 10
        color: "transparent"
        border.width: 1
        border.color: Theme.borderDim
        Text {
            anchors.centerIn: parent
            text: "Нет тегов"
            font.family: Theme.fontSans
            font.pixelSize: 12
            color: Theme.inkSoft
        }
    }

    Repeater {
        model: root.rows
        delegate: Column {
            id: item
            required property string label
            required property string count
            required property string share
            required property real bar
            width: root.width
            spacing: 3
            Accessible.role: Accessible.StaticText
            Accessible.name: label + ": " + count + ", " + share
            Item {
                width: parent.width
                height: 18
                Text {
                    width: parent.width - countText.width - 8
                    text: item.label
                    elide: Text.ElideRight
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    color: Theme.inkStrong
                }
                Text {
                    id: countText
                    anchors.right: parent.right
                    text: item.count
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: Theme.inkStrong
                }
            }
            Rectangle {
                width: parent.width
                height: 6
                radius: 3
                color: Theme.alpha(Theme.surface2, 0.9)
                Rectangle {
                    width: parent.width * item.bar / 100
                    height: parent.height
                    radius: 3
                    color: root.barColor
                }
            }
            Text {
                text: item.share
                font.family: Theme.fontSans
                font.pixelSize: 11
                color: Theme.inkSoft
            }
        }
    }
}
