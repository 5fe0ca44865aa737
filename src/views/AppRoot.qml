import QtQuick
import Kiv.Theme
import Kiv.Shell

// The root of the views: the page ground with the brand lockup and a loading orbit, until
// the application's screens take over.
Item {
    id: root
    objectName: "appRoot"

    readonly property string runtime: Desktop.runtime
    readonly property string view: Desktop.path.replace(/\/+$/, "") === "/statistics" ? "stats" : "editor"

    PageGround {
        anchors.fill: parent
    }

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
