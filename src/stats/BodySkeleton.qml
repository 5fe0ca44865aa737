import QtQuick
import QtQuick.Layouts
import Kiv.Theme

// The body while the report loads, in the layout it will have: the period layout (two chart
// placeholders, a 12 × 7 calendar, best days and weekdays) or the one-day layout (one chart with
// its control).
Column {
    id: root

    property bool oneDay: false
    property bool narrow: false
    spacing: 20
    Accessible.role: Accessible.Animation
    Accessible.name: "Загрузка статистики"

    component Block: SoftCard {
        id: block
        property real blockHeight: 200
        property bool withControl: false
        Layout.fillWidth: true
        Layout.preferredHeight: blockHeight
        implicitHeight: blockHeight
        Skeleton { x: 18; y: 18; width: 140; height: 14 }
        Skeleton { x: block.width - 138; y: 14; width: 120; height: 24; visible: block.withControl; radius: 12 }
        Skeleton { x: 18; y: 52; width: block.width - 36; height: block.height - 70 }
    }

    GridLayout {
        width: parent.width
        height: implicitHeight
        columns: root.narrow ? 1 : 2
        columnSpacing: 20
        rowSpacing: 20
        Block { blockHeight: 300 }
        Block { blockHeight: 300 }
    }

    Block {
        visible: root.oneDay
        width: parent.width
        blockHeight: 350
        withControl: true
    }

    GridLayout {
        visible: !root.oneDay
        width: parent.width
        height: implicitHeight
        columns: root.narrow ? 1 : 2
        columnSpacing: 20
        rowSpacing: 20
        Block { blockHeight: 330 }
        Block { blockHeight: 330 }
    }

    GridLayout {
        visible: !root.oneDay
        width: parent.width
        height: implicitHeight
        columns: root.narrow ? 1 : 2
        columnSpacing: 20
        rowSpacing: 20
        SoftCard {
            Layout.fillWidth: true
            Layout.preferredHeight: 300
            Skeleton { x: 18; y: 18; width: 140; height: 14 }
            Grid {
                x: 18
                y: 52
                rows: 7
                columns: 12
                spacing: 4
                flow: Grid.TopToBottom
                Repeater {
                    model: 84
                    Skeleton { width: 16; height: 16; radius: 4 }
                }
            }
        }
        Column {
            Layout.fillWidth: true
            spacing: 20
            Block { width: parent.width; blockHeight: 140 }
            Block { width: parent.width; blockHeight: 140 }
        }
    }
}
