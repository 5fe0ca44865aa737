import QtQuick
import Kiv.Theme

// A floating control panel: 22 px corners, translucent white, white hairline, panel shadow.
Item {
    id: root

    property real radius: Theme.radiusPanel
    default property alias content: body.data

    SoftShadow {
        anchors.fill: surface
        kind: "panel"
        radius: root.radius
    }

    Rectangle {
        id: surface
        anchors.fill: parent
        radius: root.radius
        color: "#94ffffff"
        border.width: 1
        border.color: "#ffffff"
    }

    Item {
        id: body
        anchors.fill: parent
    }
}
