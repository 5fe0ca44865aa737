import QtQuick
import Kiv.Theme
import Kiv.Views.Elements

// A round avatar with the user's initials (display name, else name, else e-mail; "?" when
// there is nothing).
Rectangle {
    id: root

    property string displayName: ""
    property string name: ""
    property string email: ""
    /// Diameter in px.
    property real size: 32
    readonly property string initials: Initials.of(displayName, name, email)

    implicitWidth: size
    implicitHeight: size
    radius: size / 2
    color: Theme.accentSoft
    Accessible.role: Accessible.StaticText
    Accessible.name: initials

    Text {
        anchors.centerIn: parent
        text: root.initials
        color: Theme.accentStrong
        font.family: Theme.fontSans
        font.pixelSize: Math.round(root.size * 0.4)
        font.weight: Font.Bold
    }
}
