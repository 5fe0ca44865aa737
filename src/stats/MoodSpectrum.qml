import QtQuick
import Kiv.Theme
import Kiv.Stats

// "Спектр настроения": one row per mood label in scale order, with the average in a pill.
StatsCard {
    id: root

    required property StatsController controller
    moodIcon: true
    moodLabel: controller.dominantLabel
    title: "Спектр настроения"
    meta: controller.dominantTitle
    emptyText: controller.hasMoodEntries ? "" : "Нет отметок настроения."
    emptyHeight: 200

    control: Rectangle {
        width: pill.implicitWidth + 22
        height: 28
        radius: 14
        color: root.controller.moodPillColor
        Accessible.role: Accessible.StaticText
        Accessible.name: "Среднее: " + pill.text
        Text {
            id: pill
            anchors.centerIn: parent
            text: root.controller.moodPillText
            font.family: Theme.fontSans
            font.pixelSize: 13
            font.weight: Font.Bold
            color: "#ffffff"
        }
    }

    Column {
        width: parent.width
        spacing: 10
        Repeater {
            model: root.controller.spectrum
            delegate: Item {
                id: row
                required property string label
                required property string title
                required property string count
                required property color color
                required property string share
                required property real bar
                width: parent.width
                height: 40
                Accessible.role: Accessible.StaticText
                Accessible.name: title + ": " + count + ", " + share
                MoodGlyph {
                    id: glyph
                    label: row.label
                    color: row.color
                    size: 20
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: name
                    x: 28
                    width: 86
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.title
                    elide: Text.ElideRight
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    color: Theme.inkStrong
                }
                Column {
                    x: 120
                    width: parent.width - 120 - 40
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
                            color: row.color
                            Behavior on width { NumberAnimation { duration: Theme.reducedMotion ? 1 : 400; easing.type: Easing.OutCubic } }
                        }
                    }
                    Text {
                        text: row.share
                        font.family: Theme.fontSans
                        font.pixelSize: 11
                        color: Theme.inkSoft
                    }
                }
                Text {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: row.count
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: Theme.inkStrong
                }
            }
        }
    }
}
