import QtQuick
import Kiv.Theme

// A dashboard card: icon, title and meta text in its head, an optional control on the right
// (`control`), and its content below. `emptyText` (when set) replaces the content, centred in
// `emptyHeight`.
Item {
    id: root

    property string icon: "bars"
    /// Shows the glyph of this mood label ("" for the neutral one) in place of the icon.
    property bool moodIcon: false
    property string moodLabel: ""
    property string title: ""
    property string meta: ""
    property alias control: controlSlot.data
    property string emptyText: ""
    property real emptyHeight: 120
    property real padding: 18
    default property alias body: content.data

    implicitHeight: head.height + padding * 2 + 14
                    + (emptyText !== "" ? emptyHeight : content.childrenRect.height)
    Accessible.role: Accessible.Grouping
    Accessible.name: title

    SoftCard {
        anchors.fill: parent
    }

    Item {
        id: head
        x: root.padding
        y: root.padding
        width: root.width - root.padding * 2
        height: Math.max(36, controlSlot.childrenRect.height)

        Rectangle {
            id: iconBox
            width: 32
            height: 32
            radius: 10
            color: Theme.alpha(Theme.accent, 0.1)
            anchors.verticalCenter: parent.verticalCenter
            StatsIcon {
                anchors.centerIn: parent
                visible: !root.moodIcon
                name: root.icon
                color: Theme.accentStrong
            }
            MoodGlyph {
                anchors.centerIn: parent
                visible: root.moodIcon
                label: root.moodLabel
                size: 20
                color: Theme.accentStrong
            }
        }
        Column {
            anchors.left: iconBox.right
            anchors.leftMargin: 10
            anchors.right: controlSlot.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            spacing: 1
            Text {
                width: parent.width
                text: root.title
                font.family: Theme.fontDisplay
                font.pixelSize: 15
                font.weight: Font.DemiBold
                color: Theme.inkStrong
                elide: Text.ElideRight
            }
            Text {
                width: parent.width
                text: root.meta
                font.family: Theme.fontSans
                font.pixelSize: 12
                color: Theme.inkSoft
                elide: Text.ElideRight
                visible: text !== ""
            }
        }
        Item {
            id: controlSlot
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
    }

    Item {
        id: content
        x: root.padding
        y: head.y + head.height + 14
        width: root.width - root.padding * 2
        height: childrenRect.height
        visible: root.emptyText === ""
    }

    Text {
        x: root.padding
        y: head.y + head.height + 14
        width: root.width - root.padding * 2
        height: root.emptyHeight
        visible: root.emptyText !== ""
        text: root.emptyText
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.Wrap
        font.family: Theme.fontSans
        font.pixelSize: 13
        color: Theme.inkSoft
    }
}
