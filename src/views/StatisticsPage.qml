import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services
import Kiv.Stats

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

    // Only this view reads the statistics controller, so the report is asked for when the view
    // opens; coming back refetches a report older than a minute.
    Flickable {
        id: body
        objectName: "statisticsBody"
        anchors.top: header.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        clip: true
        contentWidth: width
        contentHeight: dashboard.implicitHeight + 2 * dashboard.y
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        StatisticsDashboard {
            id: dashboard
            x: page.width >= 640 ? 20 : 12
            y: 20
            width: body.width - 2 * x
            controller: Services.stats
        }
    }
}
