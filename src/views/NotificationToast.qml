import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The one notification card at the bottom right of the window. What it shows and what its
// buttons do live in the controller; Escape reaches it through the window's Escape stack, under
// every sheet, menu and hint that is open.
Item {
    id: root
    objectName: "notificationToast"
    required property NotificationToastController toast
    anchors.fill: parent
    z: Layers.toast

    readonly property bool shown: toast.shown

    function _follow() {
        if (root.shown) EscapeStack.pushBottom(root)
        else EscapeStack.remove(root)
    }
    onShownChanged: _follow()
    Component.onCompleted: _follow()
    Component.onDestruction: EscapeStack.remove(root)

    Connections {
        target: EscapeStack
        function onCloseRequested(layer) {
            if (layer !== root) return
            root.toast.dismiss()
            // The card stays until the service has answered (and for good when it fails), so it
            // keeps its place for the next Escape.
            root._follow()
        }
    }

    Rectangle {
        id: card
        objectName: "notificationCard"
        visible: root.shown
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 20
        width: Math.min(360, root.width - 32)
        height: column.implicitHeight + 24
        radius: 8
        color: Theme.alpha(Theme.paper, 0.96)
        border.width: 1
        border.color: Theme.borderDim
        Accessible.role: Accessible.AlertMessage
        Accessible.name: root.toast.title

        SoftGlow {
            anchors.fill: parent
            z: -1
            glowRadius: 22
            spread: 0.05
            color: Qt.rgba(0, 0, 0, 0.14)
            cornerRadius: parent.radius + glowRadius
            transform: Translate { y: 18 }
        }

        // Presses on the card stay here.
        MouseArea { anchors.fill: parent }

        Column {
            id: column
            x: 12
            y: 12
            width: parent.width - 24
            spacing: 8

            Row {
                width: parent.width
                spacing: 8
                Rectangle {
                    width: 10
                    height: 10
                    radius: 5
                    color: Theme.accent
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    objectName: "notificationTitle"
                    width: parent.width - 18
                    text: root.toast.title
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    color: Theme.inkStrong
                    font.family: Theme.fontSans
                    font.pixelSize: 14
                    font.weight: Font.DemiBold
                }
            }
            Text {
                objectName: "notificationBody"
                visible: root.toast.body !== ""
                width: parent.width
                text: root.toast.body
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 13
            }
            Row {
                spacing: 8
                Button {
                    id: done
                    objectName: "notificationDone"
                    text: "Готово"
                    Accessible.name: text
                    onClicked: root.toast.markRead()
                    contentItem: Text {
                        text: done.text
                        color: Theme.surface
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                        font.weight: Font.DemiBold
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                    }
                    background: Rectangle {
                        implicitHeight: 30
                        radius: 6
                        color: done.down ? Theme.ink : Theme.inkStrong
                    }
                }
                Button {
                    id: close
                    objectName: "notificationClose"
                    text: "Закрыть"
                    flat: true
                    Accessible.name: text
                    onClicked: root.toast.dismiss()
                }
            }
        }
    }
}
