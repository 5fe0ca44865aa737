import QtQuick
import Kiv.Theme

// Shown until the signed-in user's profile with its settings has arrived.
Item {
    id: root
    objectName: "loadingScreen"
    Accessible.role: Accessible.Pane
    Accessible.name: "Загрузка"

    Column {
        anchors.centerIn: parent
        anchors.verticalCenterOffset: -24
        spacing: 36

        Image {
            objectName: "lockup"
            anchors.horizontalCenter: parent.horizontalCenter
            width: 324
            height: 86.4
            source: "qrc:/kiv/site/brand/kiv-lockup.svg"
            sourceSize: Qt.size(width * Screen.devicePixelRatio, height * Screen.devicePixelRatio)
            smooth: true
            Accessible.role: Accessible.Graphic
            Accessible.name: "Kiv"
        }

        LoadingOrbit {
            objectName: "loading"
            anchors.horizontalCenter: parent.horizontalCenter
            size: "large"
        }
    }
}
