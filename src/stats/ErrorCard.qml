import QtQuick
import Kiv.Theme
import Kiv.Stats

// In place of the body when the report could not be loaded: the failure and "Повторить".
SoftCard {
    id: root

    required property StatsController controller
    implicitHeight: 420
    Accessible.role: Accessible.AlertMessage
    Accessible.name: controller.errorText

    Column {
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 16
        StatsIcon {
            anchors.horizontalCenter: parent.horizontalCenter
            name: "alert"
            size: 32
            color: "#b65a6b"
        }
        Text {
            objectName: "errorText"
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: root.controller.errorText
            font.family: Theme.fontSans
            font.pixelSize: 15
            color: Theme.inkStrong
        }
        StatsButton {
            id: retry
            objectName: "retryButton"
            anchors.horizontalCenter: parent.horizontalCenter
            name: "Повторить"
            width: retryText.implicitWidth + 36
            height: 40
            onClicked: root.controller.retry()
            Rectangle {
                anchors.fill: parent
                radius: 20
                color: retry.pressed ? Theme.accentStrong : Theme.accent
            }
            Text {
                id: retryText
                anchors.centerIn: parent
                text: "Повторить"
                font.family: Theme.fontSans
                font.pixelSize: 14
                font.weight: Font.Bold
                color: Theme.paper
            }
        }
    }
}
