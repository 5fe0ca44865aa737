import QtQuick
import Kiv.Theme

// The look of the editor's floating menus and cards: paper, a hairline, rounded corners and
// the soft float shadow. Children go inside.
Item {
    id: root

    property real radius: 14
    default property alias content: body.data

    SoftShadow {
        anchors.fill: parent
        kind: "float"
        radius: root.radius
    }
    Rectangle {
        anchors.fill: parent
        radius: root.radius
        color: Theme.paper
        border.width: 1
        border.color: Theme.borderDim
    }
    Item {
        id: body
        anchors.fill: parent
    }
}
