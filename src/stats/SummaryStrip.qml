import QtQuick
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Stats

// The range chip with the layout's name, then four tiles: notes, words, days or hours, mood.
Column {
    id: root

    required property StatsController controller
    property bool narrow: false
    spacing: 12

    Row {
        spacing: 10
        Rectangle {
            width: chip.implicitWidth + 20
            height: 26
            radius: 13
            color: Theme.accentSoft
            Text {
                id: chip
                anchors.centerIn: parent
                text: root.controller.reportRangeText
                font.family: Theme.fontSans
                font.pixelSize: 12
                font.weight: Font.DemiBold
                color: Theme.accentStrong
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: root.controller.layoutText
            font.family: Theme.fontSans
            font.pixelSize: 12
            color: Theme.inkSoft
        }
    }

    GridLayout {
        width: parent.width
        columns: root.narrow ? 2 : 4
        height: implicitHeight
        columnSpacing: 12
        rowSpacing: 12
        Repeater {
            model: root.controller.summaryTiles
            delegate: Rectangle {
                id: tile
                required property string icon
                required property string label
                required property string value
                required property string caption
                objectName: "summary-" + label
                Layout.fillWidth: true
                Layout.preferredHeight: 104
                radius: 16
                color: Theme.alpha(Theme.paper, 0.85)
                border.width: 1
                border.color: Theme.borderDim
                Accessible.role: Accessible.StaticText
                Accessible.name: label + ": " + value + ", " + caption
                Column {
                    x: 14
                    y: 12
                    width: tile.width - 28
                    spacing: 4
                    Row {
                        spacing: 6
                        StatsIcon { name: tile.icon; size: 16; color: Theme.accent }
                        Text {
                            text: tile.label
                            font.family: Theme.fontSans
                            font.pixelSize: 12
                            font.weight: Font.DemiBold
                            color: Theme.inkSoft
                        }
                    }
                    Text {
                        objectName: "value"
                        width: parent.width
                        text: tile.value
                        font.family: Theme.fontDisplay
                        font.pixelSize: 24
                        font.weight: Font.Bold
                        color: Theme.inkStrong
                        elide: Text.ElideRight
                    }
                    Text {
                        width: parent.width
                        text: tile.caption
                        font.family: Theme.fontSans
                        font.pixelSize: 12
                        color: Theme.ink
                        elide: Text.ElideRight
                    }
                }
            }
        }
    }
}
