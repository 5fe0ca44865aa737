pragma ComponentBehavior: Bound

import QtQuick
import Kiv.Theme
import Kiv.Stats

// "Лучшие дни": the days with most words, best first; clicking one selects it.
StatsCard {
    id: root

    required property StatsController controller
    icon: "trophy"
    title: "Лучшие дни"
    meta: "по словам"
    emptyText: controller.bestDays.count > 0 ? "" : "Активных дней пока нет."
    emptyHeight: 80

    Column {
        width: parent.width
        spacing: 6
        Repeater {
            model: root.controller.bestDays
            delegate: StatsButton {
                id: item
                required property int place
                required property string day
                required property string label
                required property string notes
                required property string words
                required property bool selected
                objectName: "best-" + day
                width: parent.width
                height: 48
                name: label + ", " + words + " слов"
                Accessible.checkable: true
                Accessible.checked: selected
                onClicked: root.controller.selectDay(day)
                Rectangle {
                    anchors.fill: parent
                    radius: 12
                    color: item.selected ? Theme.accentSoft : item.hovered ? Theme.alpha(Theme.surface2, 0.9) : "transparent"
                }
                Text {
                    x: 10
                    anchors.verticalCenter: parent.verticalCenter
                    text: item.place
                    font.family: Theme.fontDisplay
                    font.pixelSize: 15
                    font.weight: Font.Bold
                    color: Theme.accent
                }
                Column {
                    x: 36
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        text: item.label
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        color: Theme.inkStrong
                    }
                    Text {
                        text: item.notes
                        font.family: Theme.fontSans
                        font.pixelSize: 11
                        color: Theme.inkSoft
                    }
                }
                Text {
                    anchors.right: parent.right
                    anchors.rightMargin: 12
                    anchors.verticalCenter: parent.verticalCenter
                    text: item.words
                    font.family: Theme.fontSans
                    font.pixelSize: 14
                    font.weight: Font.Bold
                    color: "#325b6f"
                }
            }
        }
    }
}
