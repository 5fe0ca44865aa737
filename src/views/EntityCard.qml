import QtQuick
import QtQuick.Controls
import Kiv.Theme

// One entity: its emoji tile, name and meta line. The body filters the note list by it; the
// add and remove buttons show when the section offers them.
Rectangle {
    id: card
    property string name
    property string emoji
    property string meta
    property bool active: false
    property bool canAdd: false
    property bool canRemove: false
    signal activated()
    signal addRequested()
    signal removeRequested()

    implicitHeight: 52
    radius: Theme.radiusMd
    color: active ? Theme.accentSoft : (body.hovered ? Theme.surface2 : "transparent")
    border.width: active ? 1 : 0
    border.color: Theme.accent

    AbstractButton {
        id: body
        objectName: "entityCard"
        anchors.fill: parent
        anchors.rightMargin: actions.width + 8
        hoverEnabled: true
        Accessible.name: card.name
        onClicked: card.activated()
        contentItem: Row {
            spacing: 10
            leftPadding: 8
            Rectangle {
                anchors.verticalCenter: parent.verticalCenter
                width: 32; height: 32; radius: 16
                color: Theme.surface2
                Text { anchors.centerIn: parent; text: card.emoji; font.pixelSize: 16 }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                width: body.width - 58
                Text {
                    width: parent.width
                    text: card.name
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.inkStrong
                    font.family: Theme.fontSans
                    font.pixelSize: 15
                    font.weight: Font.ExtraBold
                }
                Text {
                    width: parent.width
                    text: card.meta
                    elide: Text.ElideRight
                    color: Theme.inkSoft
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                }
            }
        }
        background: Item {}
    }

    Row {
        id: actions
        anchors.right: parent.right
        anchors.rightMargin: 8
        anchors.verticalCenter: parent.verticalCenter
        RoundButton {
            visible: card.canAdd
            objectName: "entityAdd"
            width: 28; height: 28
            flat: true
            text: "+"
            Accessible.name: "Добавить сущность " + card.name
            ToolTip.text: "Добавить"
            ToolTip.visible: hovered
            onClicked: card.addRequested()
        }
        RoundButton {
            visible: card.canRemove
            objectName: "entityRemove"
            width: 28; height: 28
            flat: true
            text: "✕"
            Accessible.name: "Убрать сущность " + card.name
            ToolTip.text: "Убрать"
            ToolTip.visible: hovered
            onClicked: card.removeRequested()
        }
    }
}
