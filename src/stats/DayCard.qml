import QtQuick
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Stats

// The selected day: its label and description, the intensity badge, four figures and the line
// comparing it with the average active day.
StatsCard {
    id: root

    required property StatsController controller
    readonly property var day: controller.dayCard
    icon: "calendar"
    title: day.title
    meta: day.meta
    emptyText: day.has ? "" : day.emptyText

    Column {
        width: parent.width
        spacing: 14

        Item {
            width: parent.width
            height: Math.max(labelColumn.height, badge.height)
            Column {
                id: labelColumn
                width: parent.width - badge.width - 12
                spacing: 4
                Text {
                    objectName: "dayLabel"
                    text: root.day.label ?? ""
                    font.family: Theme.fontDisplay
                    font.pixelSize: 30
                    font.weight: Font.Bold
                    color: Theme.inkStrong
                }
                Text {
                    width: parent.width
                    text: root.day.description ?? ""
                    wrapMode: Text.Wrap
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    color: Theme.ink
                }
            }
            Rectangle {
                id: badge
                readonly property int intensity: root.day.intensity ?? 0
                anchors.right: parent.right
                width: badgeText.implicitWidth + 22
                height: 30
                radius: 15
                color: intensity >= 4 ? Theme.accent : intensity === 3 ? Theme.accentSoft : Theme.paper
                border.width: intensity === 1 || intensity === 2 ? 1 : 0
                border.color: Theme.borderDim
                Text {
                    id: badgeText
                    anchors.centerIn: parent
                    text: root.day.badge ?? ""
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    font.weight: Font.Bold
                    color: badge.intensity >= 4 ? Theme.paper : badge.intensity === 0 ? Theme.inkSoft : Theme.inkStrong
                }
            }
        }

        GridLayout {
            width: parent.width
            columns: 4
            height: implicitHeight
            columnSpacing: 8
            Repeater {
                model: [
                    { name: "Заметки", value: root.day.notes ?? "" },
                    { name: "Слова", value: root.day.words ?? "" },
                    { name: "Слов/зам.", value: root.day.wordsPerNote ?? "" },
                    { name: "Настр.", value: root.day.mood ?? "" }
                ]
                delegate: Rectangle {
                    id: fact
                    required property var modelData
                    Layout.fillWidth: true
                    Layout.preferredHeight: 58
                    radius: 12
                    color: Theme.alpha(Theme.surface2, 0.7)
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.name + ": " + modelData.value
                    Column {
                        anchors.centerIn: parent
                        spacing: 2
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: fact.modelData.value
                            font.family: Theme.fontDisplay
                            font.pixelSize: 16
                            font.weight: Font.Bold
                            color: Theme.inkStrong
                        }
                        Text {
                            anchors.horizontalCenter: parent.horizontalCenter
                            text: fact.modelData.name
                            font.family: Theme.fontSans
                            font.pixelSize: 11
                            color: Theme.inkSoft
                        }
                    }
                }
            }
        }

        Text {
            width: parent.width
            text: root.day.note ?? ""
            wrapMode: Text.Wrap
            font.family: Theme.fontSans
            font.pixelSize: 12
            color: Theme.ink
        }
    }
}
