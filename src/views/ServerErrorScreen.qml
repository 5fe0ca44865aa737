import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The notes service answered with a 5xx: what happened, and a retry that asks the session again.
Item {
    id: screen
    objectName: "serverErrorScreen"
    property var fault: ({})
    property bool retrying: false
    property bool touch: false
    signal retry()

    readonly property int statusCode: fault.statusCode || 0
    readonly property string badgeText: touch ? "5xx" : "HTTP " + statusCode

    Rectangle {
        id: strip
        anchors.left: parent.left
        anchors.right: parent.right
        height: 60
        color: Theme.chrome
        Row {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Rectangle {
                width: 36; height: 36; radius: 18; color: Theme.paper; border.color: Theme.borderDim
                BrandMark { anchors.centerIn: parent; width: 22; height: 22 }
            }
            Column {
                anchors.verticalCenter: parent.verticalCenter
                Text { text: "Kiv"; color: Theme.inkStrong; font.family: Theme.fontDisplay; font.pixelSize: 15; font.weight: Font.Bold }
                Text { text: "сервер заметок не отвечает"; color: Theme.inkSoft; font.family: Theme.fontSans; font.pixelSize: 12 }
            }
        }
        Badge { anchors.right: parent.right; anchors.rightMargin: 16; anchors.verticalCenter: parent.verticalCenter; text: screen.badgeText }
    }

    Rectangle {
        anchors.top: strip.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        color: Theme.alpha(Theme.paper, 0.9)

        Column {
            anchors.centerIn: parent
            width: Math.min(parent.width - 48, 56 * 16)
            spacing: 14

            Row {
                spacing: 10
                Rectangle {
                    width: 36; height: 36; radius: 10; color: "#faedf0"
                    Text { anchors.centerIn: parent; text: "⚠"; color: "#914454"; font.pixelSize: 18 }
                }
                Badge { anchors.verticalCenter: parent.verticalCenter; text: "HTTP " + screen.statusCode }
            }
            Text {
                objectName: "serverErrorKicker"
                text: screen.fault.source === "notes" ? "Список заметок" : "Сессия заметок"
                color: "#4f8077"
                font.family: Theme.fontSans
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "serverErrorHeading"
                text: "Заметки не открылись"
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: 28
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Kiv получил 5xx-ответ от сервера. Облако здесь ни при чём: подключение не просим заново, просто ждём живой ответ и пробуем открыть редактор ещё раз."
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 14
            }
            Row {
                spacing: 12
                Button {
                    objectName: "retryServer"
                    text: screen.retrying ? "Пробуем" : "Повторить"
                    Accessible.name: text
                    enabled: !screen.retrying
                    highlighted: true
                    icon.source: ""
                    onClicked: screen.retry()
                }
                Rectangle {
                    anchors.verticalCenter: parent.verticalCenter
                    width: code.implicitWidth + 16; height: 24; radius: 12
                    color: Theme.surface; border.color: Theme.borderDim
                    Text { id: code; anchors.centerIn: parent; text: screen.fault.code || "server_error"; color: Theme.ink; font.family: Theme.fontMono; font.pixelSize: 12 }
                }
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: screen.fault.message || "Сервер временно не смог отдать заметки."
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 12
            }
        }
    }

    component Badge: Rectangle {
        property alias text: label.text
        width: label.implicitWidth + 14
        height: 22
        radius: 11
        color: Qt.rgba(145 / 255, 68 / 255, 84 / 255, 0.1)
        Text { id: label; anchors.centerIn: parent; color: "#914454"; font.family: Theme.fontSans; font.pixelSize: 12; font.weight: Font.DemiBold }
    }
}
