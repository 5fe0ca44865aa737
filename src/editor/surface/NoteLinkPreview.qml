import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor

// The card a resting pointer brings up over a note link: the note's title and preview, and
// "Open note" when the page can navigate. The editor controller decides when it shows (260 ms
// on a link) and goes (160 ms after leaving, at once when leaving the card).
Item {
    id: root

    property EditorController controller
    /// The surface the link rectangles refer to.
    property Item surface
    /// Show "Open note".
    property bool canNavigate: true
    readonly property bool shown: !!controller && controller.previewVisible
    readonly property alias card: card

    onShownChanged: shown ? EscapeStack.push(root) : EscapeStack.remove(root)
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === root) root.controller.dismissPreview() }
    }
    Component.onDestruction: EscapeStack.remove(root)

    FloatingPanel {
        id: card
        objectName: "noteLinkPreview"
        parent: root.Window.window ? root.Window.window.contentItem : root
        visible: root.shown
        z: Layers.editorCard
        width: 320
        height: content.implicitHeight + 24
        Accessible.role: Accessible.ToolTip
        Accessible.name: root.controller ? root.controller.previewTitle : ""

        readonly property rect link: root.controller && root.surface && parent
            ? root.surface.mapToItem(parent, root.controller.previewAnchor) : Qt.rect(0, 0, 0, 0)
        x: Math.max(0, Math.min(link.x, (parent ? parent.width : 0) - 12 - width))
        y: link.y + link.height + 6 + height > (parent ? parent.height : 0) - 12 ? link.y - 6 - height : link.y + link.height + 6

        HoverHandler {
            onHoveredChanged: if (root.controller) root.controller.previewCardHovered(hovered)
        }

        Column {
            id: content
            x: 12
            y: 12
            width: card.width - 24
            spacing: 8

            Row {
                spacing: 10
                width: parent.width
                Rectangle {
                    width: 28
                    height: 28
                    radius: 8
                    color: Theme.accentSoft
                    EditorIcon { anchors.centerIn: parent; name: "page"; color: Theme.accent; size: 16 }
                }
                Column {
                    width: parent.width - 38
                    Text {
                        width: parent.width
                        text: root.controller ? root.controller.previewTitle : ""
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: Theme.inkStrong
                        font.family: Theme.fontSans
                        font.pixelSize: 14
                        font.weight: Font.DemiBold
                    }
                    Text {
                        text: "Linked note"
                        color: Theme.inkSoft
                        font.family: Theme.fontSans
                        font.pixelSize: 11
                        font.weight: Font.Medium
                        font.capitalization: Font.AllUppercase
                        font.letterSpacing: 1.7
                    }
                }
            }
            Text {
                visible: text !== ""
                width: parent.width
                text: root.controller ? root.controller.previewText.trim() : ""
                wrapMode: Text.Wrap
                maximumLineCount: 3
                elide: Text.ElideRight
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 12
            }
            Rectangle {
                id: open
                visible: root.canNavigate
                width: parent.width
                height: 32
                radius: 8
                color: openHover.hovered ? Theme.surface2 : Theme.surface
                border.width: 1
                border.color: openHover.hovered ? Theme.alpha(Theme.accentRgb, 0.35) : Theme.borderDim
                Accessible.role: Accessible.Button
                Accessible.name: "Open note"
                Accessible.onPressAction: open.go()
                function go() {
                    const id = root.controller.previewId
                    root.controller.dismissPreview()
                    root.controller.navigate(id)
                }
                Row {
                    anchors.centerIn: parent
                    spacing: 6
                    EditorIcon { anchors.verticalCenter: parent.verticalCenter; name: "open"; size: 14; color: Theme.accent }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Open note"
                        color: Theme.inkStrong
                        font.family: Theme.fontSans
                        font.pixelSize: 12
                        font.weight: Font.DemiBold
                    }
                }
                HoverHandler { id: openHover }
                MouseArea {
                    anchors.fill: parent
                    onPressed: open.go()
                }
            }
        }
    }
}
