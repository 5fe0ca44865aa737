import QtQuick
import Kiv.Theme
import Kiv.Shell
import Kiv.Editor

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

    // Until the note page takes over: the welcome document in a live editor, on paper.
    Rectangle {
        objectName: "editorPaper"
        visible: root.view === "editor"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 28
        width: Math.min(parent.width - 48, 880)
        radius: Theme.radius
        color: Theme.paper
        border.color: Theme.borderDim

        EditorSurface {
            objectName: "editorSurface"
            anchors.fill: parent
            anchors.margins: 6
            focus: true
            Accessible.role: Accessible.EditableText
            Accessible.name: "Editor"
            Accessible.editable: true
            Accessible.multiLine: true
        }
    }

    Column {
        visible: root.view !== "editor"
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
