import QtQuick
import Kiv.Theme
import Kiv.Stats

// "Дни недели": words per weekday as teal bars, with active days and the average.
StatsCard {
    id: root

    required property StatsController controller
    icon: "bars"
    title: "Дни недели"
    meta: "ритм"

    Column {
        width: parent.width
        spacing: 8
        Repeater {
            model: root.controller.weekdays
            delegate: Item {
                id: row
                required property string name
                required property real bar
                required property string activeText
                required property string words
                required property string average
                width: parent.width
                height: 38
                Accessible.role: Accessible.StaticText
                Accessible.name: name + ": " + words + ", " + activeText
                Text {
                    width: 28
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.name
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                    font.weight: Font.Bold
                    color: Theme.ink
                }
                Column {
                    x: 32
                    width: parent.width - 32 - 72
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 3
                    Rectangle {
                        width: parent.width
                        height: 8
                        radius: 4
                        color: Theme.alpha(Theme.surface2, 0.9)
                        Rectangle {
                            width: parent.width * row.bar / 100
                            height: parent.height
                            radius: 4
                            color: "#2f8f83"
                        }
                    }
                    Text {
                        text: row.activeText
                        font.family: Theme.fontSans
                        font.pixelSize: 11
                        color: Theme.inkSoft
                    }
                }
                Column {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        anchors.right: parent.right
                        text: row.words
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                        font.weight: Font.Bold
                        color: Theme.inkStrong
                    }
                    Text {
                        anchors.right: parent.right
                        text: row.average
                        font.family: Theme.fontSans
                        font.pixelSize: 11
                        color: Theme.inkSoft
                    }
                }
            }
        }
    }
}
