pragma ComponentBehavior: Bound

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

    // A day of the grid, as the pointer and keys find it.
    component DayCell: Rectangle {
        required property string day
        required property string title
        required property int intensity
        required property bool selected
    }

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
            // A year is 53 columns of 7 days: every day is one rectangle that assistive
            // technology sees as a button, and the pointer, keys, focus ring and hint are
            // handled once for the whole grid rather than by every day.
            Item {
                width: grid.width
                height: grid.height

                Grid {
                    id: grid
                    objectName: "calendarGrid"
                    rows: 7
                    flow: Grid.TopToBottom
                    spacing: 4
                    Keys.onPressed: event => {
                        const cell = root.Window.activeFocusItem;
                        if (cell && cell.parent === grid && cell.day !== ""
                                && (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space)) {
                            root.controller.selectDay(cell.day);
                            event.accepted = true;
                        }
                    }
                    Repeater {
                        model: root.controller.calendarCells
                        delegate: DayCell {
                            objectName: day === "" ? "" : "day-" + day
                            width: root.cell
                            height: root.cell
                            radius: 4
                            color: day === "" ? "transparent" : root.heat[intensity] ?? root.heat[0]
                            border.width: selected ? 2 : 0
                            border.color: "#6f58b9"
                            activeFocusOnTab: day !== ""
                            Accessible.role: Accessible.Button
                            Accessible.name: title
                            Accessible.description: title
                            Accessible.ignored: day === ""
                            Accessible.checkable: true
                            Accessible.checked: selected
                            Accessible.onPressAction: if (day !== "") root.controller.selectDay(day)
                        }
                    }
                }

                MouseArea {
                    id: pointer
                    // childAt gives an Item, and qmllint 6.4 will not narrow it (nor can `as` reach
                    // an inline component at run time); every child of the grid with a size is a day.
                    readonly property DayCell under: containsMouse ? grid.childAt(mouseX, mouseY) : null // qmllint disable type
                    readonly property DayCell cell: under && under.day !== "" ? under : null
                    anchors.fill: grid
                    hoverEnabled: true
                    cursorShape: cell ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: if (cell) root.controller.selectDay(cell.day)
                }

                Rectangle {
                    readonly property Item cell: {
                        const item = root.Window.activeFocusItem;
                        return item && item.parent === grid ? item : null;
                    }
                    visible: cell !== null
                    x: cell ? cell.x - 2 : 0
                    y: cell ? cell.y - 2 : 0
                    width: cell ? cell.width + 4 : 0
                    height: cell ? cell.height + 4 : 0
                    radius: 8
                    color: "transparent"
                    border.width: 2
                    border.color: Theme.alpha(Theme.accent, 0.6)
                }

                Rectangle {
                    visible: pointer.cell !== null
                    z: 10
                    x: pointer.cell ? pointer.cell.x + pointer.cell.width + 4 : 0
                    y: pointer.cell ? pointer.cell.y - 4 : 0
                    width: hintText.implicitWidth + 16
                    height: 26
                    radius: 8
                    color: Theme.paper
                    border.width: 1
                    border.color: Theme.borderDim
                    Text {
                        id: hintText
                        anchors.centerIn: parent
                        text: pointer.cell ? pointer.cell.title : ""
                        font.family: Theme.fontSans
                        font.pixelSize: 12
                        color: Theme.inkStrong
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
