import QtQuick
import QtQuick.Controls
import Kiv.Theme

// The settings menu the note page opens on a right-click outside the text: the switches in
// their dense form, kept at least 8 px inside the window. Closes on a press outside or Escape.
Popup {
    id: menu
    objectName: "interfaceSettingsMenu"
    property bool busy: false
    property bool failed: false

    /// Opens with the top left corner at (`px`, `py`) of the parent, moved back inside the window.
    function openAt(px, py) {
        menu.x = px
        menu.y = py
        menu.open()
        place()
    }
    function place() {
        const w = parent ? parent.width : 0
        const h = parent ? parent.height : 0
        if (menu.x + menu.width > w - 8) menu.x = w - 8 - menu.width
        if (menu.y + menu.height > h - 8) menu.y = h - 8 - menu.height
        menu.x = Math.max(8, menu.x)
        menu.y = Math.max(8, menu.y)
    }
    onHeightChanged: if (opened) place()

    width: Math.min(248, (parent ? parent.width : 264) - 16)
    padding: 6
    z: Layers.settingsMenu
    modal: false
    // Escape goes through the window's one stack.
    closePolicy: Popup.CloseOnPressOutside
    onOpened: EscapeStack.push(menu)
    onClosed: EscapeStack.remove(menu)
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === menu) menu.close() }
    }

    background: Rectangle {
        Accessible.role: Accessible.PopupMenu
        Accessible.name: "Настройки интерфейса"
        radius: 10
        color: Theme.alpha(Theme.paper, 0.96)
        border.color: Theme.borderDim
    }
    contentItem: FlagSwitchList {
        dense: true
        busy: menu.busy
        failed: menu.failed
    }
}
