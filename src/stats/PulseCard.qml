import QtQuick
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Stats

// "Пульс периода": the pulse label and the four insight cards in two columns.
StatsCard {
    id: root

    required property StatsController controller
    icon: "pulse"
    title: "Пульс периода"
    meta: controller.pulseLabel

    GridLayout {
        width: parent.width
        columns: 2
        height: implicitHeight
        columnSpacing: 10
        rowSpacing: 10
        Repeater {
            model: root.controller.insights
            delegate: Rectangle {
                id: card
                required property string title
                required property string value
                required property string detail
                required property color toneColor
                objectName: "insight-" + title
                Layout.fillWidth: true
                Layout.preferredHeight: 128
                radius: 14
                color: Theme.alpha(Theme.surface, 0.8)
                border.width: 1
                border.color: Theme.borderDim
                Accessible.role: Accessible.StaticText
                Accessible.name: title + ": " + value + ". " + detail
                Column {
                    x: 12
                    y: 10
                    width: card.width - 24
                    spacing: 5
                    Text {
                        text: card.title
                        font.family: Theme.fontSans
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                        color: Theme.inkSoft
                    }
                    Text {
                        width: parent.width
                        text: card.value
                        font.family: Theme.fontDisplay
                        font.pixelSize: 20
                        font.weight: Font.Bold
                        color: Theme.inkStrong
                        elide: Text.ElideRight
                    }
                    Rectangle {
                        width: parent.width
                        height: 6
                        radius: 3
                        color: card.toneColor
                    }
                    Text {
                        width: parent.width
                        text: card.detail
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.family: Theme.fontSans
                        font.pixelSize: 12
                        color: Theme.ink
                    }
                }
            }
        }
    }
}
