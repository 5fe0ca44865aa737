import QtQuick
import Kiv.Theme
import Kiv.Stats

// "Календарь": weeks as columns, Monday to Sunday down, each day a square coloured by its
// intensity; clicking a day selects it.
StatsCard {
    id: root

    required property StatsController controller
    readonly property var heat: ["#14325b6f", "#2e325b6f", "#572f8f83", "#a3d6a94f", "#d16f58b9"]
    readonly property real cell: Math.max(12, Math.min(22, (width - 2 * padding - 34) / Math.max(1, controller.calendarWeekCount) - 4))
    icon: "calendar"
    title: "Календарь"
    meta: controller.calendarMeta
    emptyText: controller.calendarWeekCount > 0 ? "" : "Нет данных за период."

    Column {
        width: parent.width
        spacing: 12

        Row {
            spacing: 6
            Column {
                spacing: 4
                Repeater {
                    model: ["Пн", "Вт", "Ср", "Чт", "Пт", "Сб", "Вс"]
                    delegate: Text {
                        required property string modelData
                        width: 24
                        height: root.cell
                        verticalAlignment: Text.AlignVCenter
                        text: modelData
                        font.family: Theme.fontSans
                        font.pixelSize: 11
                        color: Theme.inkSoft
                    }
                }
            }
            Grid {
                objectName: "calendarGrid"
                rows: 7
                flow: Grid.TopToBottom
                spacing: 4
                Repeater {
                    model: root.controller.calendarCells
                    delegate: StatsButton {
                        id: cellButton
                        required property string day
                        required property string title
                        required property int intensity
                        required property bool selected
                        objectName: day === "" ? "" : "day-" + day
                        width: root.cell
                        height: root.cell
                        enabled: day !== ""
                        activeFocusOnTab: day !== ""
                        Accessible.ignored: day === ""
                        Accessible.checkable: true
                        Accessible.checked: selected
                        name: cellButton.title
                        hint: cellButton.title
                        onClicked: if (day !== "") root.controller.selectDay(day)
                        Rectangle {
                            anchors.fill: parent
                            radius: 4
                            color: cellButton.day === "" ? "transparent" : root.heat[cellButton.intensity] ?? root.heat[0]
                            border.width: cellButton.selected ? 2 : 0
                            border.color: "#6f58b9"
                        }
                        Rectangle {
                            visible: cellButton.hovered && cellButton.day !== ""
                            z: 10
                            x: parent.width + 4
                            y: -4
                            width: hintText.implicitWidth + 16
                            height: 26
                            radius: 8
                            color: Theme.paper
                            border.width: 1
                            border.color: Theme.borderDim
                            Text {
                                id: hintText
                                anchors.centerIn: parent
                                text: cellButton.title
                                font.family: Theme.fontSans
                                font.pixelSize: 12
                                color: Theme.inkStrong
                            }
                        }
                    }
                }
            }
        }

        Row {
            spacing: 6
            Text {
                text: "Тише"
                font.family: Theme.fontSans
                font.pixelSize: 11
                color: Theme.inkSoft
            }
            Repeater {
                model: root.heat
                delegate: Rectangle {
                    required property string modelData
                    width: 12
                    height: 12
                    radius: 3
                    color: modelData
                }
            }
            Text {
                text: "Плотнее"
                font.family: Theme.fontSans
                font.pixelSize: 11
                color: Theme.inkSoft
            }
        }
    }
}
