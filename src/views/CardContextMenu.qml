import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The one-item menu of a note card: delete, at the pointer, kept 8 px inside the window.
Popup {
    id: menu
    objectName: "cardContextMenu"
    property string noteId: ""
    property string label: "Удалить заметку"
    property bool deleteEnabled: true
    signal deleteChosen(string noteId)

    function openAt(id, text, px, py) {
        menu.noteId = id
        menu.label = text
        menu.x = px
        menu.y = py
        menu.open()
        const w = parent ? parent.width : 0
        const h = parent ? parent.height : 0
        if (menu.x + menu.width > w - 8) menu.x = w - 8 - menu.width
        if (menu.y + menu.height > h - 8) menu.y = h - 8 - menu.height
        menu.x = Math.max(8, menu.x)
        menu.y = Math.max(8, menu.y)
    }

    width: Math.max(172, implicitContentWidth + 12)
    padding: 6
    z: Layers.cardMenu
    closePolicy: Popup.CloseOnPressOutside
    onOpened: EscapeStack.push(menu)
    onClosed: EscapeStack.remove(menu)
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === menu) menu.close() }
    }
    background: Rectangle {
        Accessible.role: Accessible.PopupMenu
        Accessible.name: menu.label
        radius: 10
        color: Theme.paper
        border.color: Theme.borderDim
    }
    contentItem: ItemDelegate {
        objectName: "cardDeleteItem"
        enabled: menu.deleteEnabled
        text: "🗑  " + menu.label
        Accessible.name: menu.label
        font.family: Theme.fontSans
        font.pixelSize: 13
        onClicked: {
            const id = menu.noteId
            menu.close()
            menu.deleteChosen(id)
        }
    }
}
