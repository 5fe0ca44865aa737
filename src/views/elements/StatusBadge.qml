import QtQuick
import QtQuick.Window
import Kiv.Theme

// A small rounded label for a state or a count.
Rectangle {
    id: root

    /// The shown text (also the accessible name).
    property string text: ""
    /// "default" (dim border, secondary surface, soft ink), "blue" (accent-soft fill, accent
    /// text) or "green" (accent fill, surface-coloured text).
    property string variant: "default"
    readonly property bool wide: (root.Window.window ? root.Window.window.width : 0) >= 640

    implicitWidth: label.implicitWidth + (wide ? 20 : 16)
    implicitHeight: label.implicitHeight + (wide ? 8 : 4)
    radius: height / 2
    color: variant === "blue" ? Theme.accentSoft : variant === "green" ? Theme.accent : Theme.surface2
    border.width: variant === "default" ? 1 : 0
    border.color: Theme.borderDim
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    Text {
        id: label
        anchors.centerIn: parent
        text: root.text
        color: root.variant === "blue" ? Theme.accent : root.variant === "green" ? Theme.surface : Theme.inkSoft
        font.family: Theme.fontSans
        font.pixelSize: root.wide ? 12 : 10
        font.weight: Font.DemiBold
        font.letterSpacing: 0.3
    }
}
