import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor
import Kiv.Services

// The similar-note card beside the text. The controller decides whether and what to propose;
// this places the card above the editable area, hides it when the window's focus or visibility
// changes, and lets Escape take it away through the window's Escape stack.
Rectangle {
    id: root
    objectName: "similarNoteHint"
    required property SimilarNoteHintController hint
    /// The editable area the card stands beside.
    required property Item anchorItem
    signal openRequested(string noteId)

    readonly property Item _overlay: Window.window ? Window.window.contentItem : null
    readonly property rect _anchor: {
        if (!anchorItem || !_overlay || anchorItem.width <= 0) return Qt.rect(0, 0, 0, 0)
        const p = anchorItem.mapToItem(_overlay, 0, 0)
        return Qt.rect(p.x, p.y, anchorItem.width, anchorItem.height)
    }
    readonly property bool shown: hint.shown && _anchor.width > 0

    parent: _overlay
    z: Layers.hint
    visible: shown
    width: Math.min(384, (_overlay ? _overlay.width : 400) - 24)
    height: column.implicitHeight + 24
    x: Math.max(12, Math.min(_anchor.x, (_overlay ? _overlay.width : 0) - 384))
    y: Math.max(12, _anchor.y - (hint.preview !== "" ? 128 : 88))
    radius: 12
    color: Theme.paper
    border.width: 1
    border.color: Theme.borderDim
    Accessible.role: Accessible.AlertMessage
    Accessible.name: "Похожая заметка: " + hint.title

    onShownChanged: shown ? EscapeStack.push(root) : EscapeStack.remove(root)
    Component.onCompleted: if (shown) EscapeStack.push(root)
    Component.onDestruction: EscapeStack.remove(root)
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === root) root.hint.hide() }
    }
    Connections {
        target: root.Window.window
        function onActiveChanged() { root.hint.hide() }
        function onVisibilityChanged() { root.hint.hide() }
    }

    MouseArea { anchors.fill: parent }

    Column {
        id: column
        x: 12; y: 12
        width: parent.width - 24
        spacing: 6
        Row {
            width: parent.width
            spacing: 8
            Rectangle {
                width: 8; height: 8; radius: 4
                color: Theme.accent
                anchors.verticalCenter: parent.verticalCenter
            }
            Text {
                objectName: "similarNoteTitle"
                width: parent.width - 16 - openButton.width - linkButton.width - closeButton.width - 24
                anchors.verticalCenter: parent.verticalCenter
                text: root.hint.title + " · " + root.hint.percent
                elide: Text.ElideRight
                color: Theme.inkStrong
                font.family: Theme.fontSans
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
            RoundButton {
                id: openButton
                width: 28; height: 28
                flat: true
                text: "↗"
                Accessible.name: "Открыть заметку " + root.hint.title
                ToolTip.text: "Открыть заметку"
                ToolTip.visible: hovered
                onClicked: root.openRequested(root.hint.noteId)
            }
            RoundButton {
                id: linkButton
                objectName: "similarNoteLink"
                width: 28; height: 28
                flat: true
                contentItem: Item { EditorIcon { anchors.centerIn: parent; name: "link"; size: 16; color: Theme.ink } }
                Accessible.name: "Связать с заметкой " + root.hint.title
                ToolTip.text: "Связать"
                ToolTip.visible: hovered
                onClicked: root.hint.link()
            }
            RoundButton {
                id: closeButton
                objectName: "similarNoteClose"
                width: 28; height: 28
                flat: true
                text: "×"
                Accessible.name: "Закрыть подсказку"
                onClicked: root.hint.close()
            }
        }
        Text {
            visible: text !== ""
            width: parent.width
            text: root.hint.preview
            wrapMode: Text.Wrap
            maximumLineCount: 2
            elide: Text.ElideRight
            color: Theme.inkSoft
            font.family: Theme.fontSans
            font.pixelSize: 12
        }
    }
}
