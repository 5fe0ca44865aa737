pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor

// The "[[" completion list under the caret: shown only while the search found something. The
// arrow keys and Enter reach it through the editor; a row acts on press, so the text keeps the
// focus.
Item {
    id: root

    property EditorController controller
    /// The surface the caret position refers to.
    property Item surface
    readonly property bool open: !!controller && controller.linkMenuOpen
    readonly property alias panel: panel

    onOpenChanged: open ? EscapeStack.push(root) : EscapeStack.remove(root)
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === root) root.controller.linkClose() }
    }
    Component.onDestruction: EscapeStack.remove(root)

    Item {
        id: layer
        parent: root.Window.window ? root.Window.window.contentItem : root
        anchors.fill: parent
        visible: root.open
        z: Layers.editorMenu

        FloatingPanel {
            id: panel
            objectName: "noteLinkMenu"
            readonly property point at: {
                const c = root.controller
                if (!c || !root.surface) return Qt.point(0, 0)
                const p = c.linkMenuPosition
                if (p.x === 0 && p.y === 0) return Qt.point(0, 0)
                return root.surface.mapToItem(layer, p.x, p.y)
            }
            x: Math.max(0, Math.min(at.x, layer.width - width))
            y: at.y
            width: Math.max(220, Math.min(320, list.contentItem.childrenRect.width + 8))
            height: Math.min(240, heading.height + list.contentHeight + 10)
            Accessible.role: Accessible.List
            Accessible.name: "Link to note"

            MouseArea { anchors.fill: parent }

            Text {
                id: heading
                x: 10
                y: 8
                width: parent.width - 20
                bottomPadding: 6
                text: "Link to note"
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 10
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
                font.letterSpacing: 1.8
                Rectangle { anchors.bottom: parent.bottom; width: parent.width; height: 1; color: Theme.borderDim }
            }
            ListView {
                id: list
                x: 4
                y: heading.y + heading.height + 2
                width: parent.width - 8
                height: parent.height - y - 4
                clip: true
                model: root.controller ? root.controller.linkResults : null
                currentIndex: root.controller ? root.controller.linkSelectedIndex : -1
                highlightFollowsCurrentItem: false
                onCurrentIndexChanged: positionViewAtIndex(currentIndex, ListView.Contain)
                boundsBehavior: Flickable.StopAtBounds
                delegate: Rectangle {
                    id: row
                    required property int index
                    required property string title
                    required property bool selected
                    width: ListView.view.width
                    height: 32
                    radius: 8
                    color: selected ? Theme.accentSoft : rowHover.hovered ? Theme.surface2 : "transparent"
                    Accessible.role: Accessible.ListItem
                    Accessible.name: title
                    Accessible.selected: selected
                    Accessible.onPressAction: root.controller.linkChoose(index)
                    HoverHandler { id: rowHover }
                    MouseArea {
                        anchors.fill: parent
                        onPressed: root.controller.linkChoose(row.index)
                    }
                    Text {
                        id: glyph
                        x: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: "📄"
                        opacity: 0.6
                        font.pixelSize: 13
                    }
                    Text {
                        anchors.left: glyph.right
                        anchors.leftMargin: 8
                        anchors.right: parent.right
                        anchors.rightMargin: 8
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.title
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        color: row.selected ? Theme.accent : Theme.ink
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                    }
                }
            }
        }
    }
}
