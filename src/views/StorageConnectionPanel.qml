import QtQuick
import QtQuick.Controls
import Kiv.Theme

// In place of the note while the notes storage is not connected.
Rectangle {
    id: panel
    objectName: "storageConnectionPanel"
    property string storageMode: ""
    readonly property bool s3: storageMode === "s3"
    signal connectRequested()

    implicitHeight: column.implicitHeight + 40
    height: implicitHeight
    radius: Theme.radiusPanel
    color: Theme.paper
    border.color: Theme.borderDim

    Column {
        id: column
        x: 20; y: 20
        width: parent.width - 40
        spacing: 12
        Row {
            spacing: 10
            Text {
                text: panel.s3 ? "Хранилище" : "Yandex Disk"
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: 20
                font.weight: Font.Bold
            }
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: badge.implicitWidth + 14
                height: 22
                radius: 11
                color: panel.s3 ? "#edf5f0" : Theme.surface
                border.color: panel.s3 ? "#bfd9cf" : Theme.borderDim
                Text {
                    id: badge
                    anchors.centerIn: parent
                    text: panel.s3 ? "подключено" : "не подключено"
                    color: panel.s3 ? "#315f58" : Theme.inkSoft
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                }
            }
        }
        Text {
            width: parent.width
            wrapMode: Text.WordWrap
            text: panel.s3 ? "Заметки готовы к синхронизации." : "Подключите облако, чтобы открыть заметки на этом устройстве."
            color: Theme.ink
            font.family: Theme.fontSans
            font.pixelSize: 14
        }
        Row {
            visible: !panel.s3
            spacing: 12
            Button {
                objectName: "connectStorage"
                text: "Подключить Yandex Disk"
                Accessible.name: text
                highlighted: true
                onClicked: panel.connectRequested()
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "После входа Kiv вернёт вас к заметкам."
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 13
            }
        }
    }
}
