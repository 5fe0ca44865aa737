import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The statistics view: a header with the way back to the notes, and the dashboard below.
Item {
    id: page
    objectName: "statisticsPage"

    Rectangle {
        id: header
        anchors.left: parent.left
        anchors.right: parent.right
        height: 52
        color: Theme.alpha(Theme.chrome, 0.85)
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.borderDim
        }

        Button {
            objectName: "backToNotes"
            anchors.left: parent.left
            anchors.leftMargin: page.width >= 640 ? 20 : 12
            anchors.verticalCenter: parent.verticalCenter
            flat: true
            text: "‹ Заметки"
            Accessible.name: "К заметкам"
            onClicked: Services.navigation.setView("editor")
        }

        Text {
            anchors.right: parent.right
            anchors.rightMargin: page.width >= 640 ? 20 : 12
            anchors.verticalCenter: parent.verticalCenter
            text: "Статистика"
            color: Theme.inkStrong
            font.family: Theme.fontDisplay
            font.pixelSize: 17
            font.weight: Font.Bold
        }
    }

    // The dashboard module is loaded here when the build carries it.
    Loader {
        id: dashboard
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        source: "qrc:/Kiv/Stats/StatisticsDashboard.qml"
    }

    Text {
        visible: dashboard.status !== Loader.Ready
        anchors.centerIn: dashboard
        text: "Статистика скоро появится здесь."
        color: Theme.inkSoft
        font.family: Theme.fontSans
        font.pixelSize: 15
    }
}
