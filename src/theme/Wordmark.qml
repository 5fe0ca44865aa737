import QtQuick
import Kiv.Theme

// The mark beside the word "Kiv" in the display face, with an optional subtitle.
Row {
    id: root

    property string subtitle: ""

    spacing: 12

    Item {
        width: 40
        height: 40
        anchors.verticalCenter: parent.verticalCenter

        SoftShadow {
            anchors.fill: parent
            kind: "panel"
            radius: 8
        }
        BrandMark {
            anchors.fill: parent
        }
    }

    Column {
        anchors.verticalCenter: parent.verticalCenter
        spacing: 2

        Text {
            text: "Kiv"
            color: Theme.inkStrong
            font.family: Theme.fontDisplay
            font.pixelSize: 18
            font.weight: Font.ExtraBold
            maximumLineCount: 1
        }
        Text {
            visible: root.subtitle !== ""
            text: root.subtitle
            color: Theme.inkSoft
            font.family: Theme.fontSans
            font.pixelSize: 12
            font.weight: Font.DemiBold
            font.capitalization: Font.AllUppercase
        }
    }
}
