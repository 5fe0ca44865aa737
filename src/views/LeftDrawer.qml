import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services
import Kiv.Views.Elements

// The left drawer over a scrim: its content layer (header, tabs, note list or entities, the
// account button) and its settings layer (the switches and sign-out), cross-fading into each
// other. Escape or a click on the scrim closes it, and closing brings back the content layer.
Item {
    id: drawer
    objectName: "leftDrawer"
    required property NotesWorkspaceController controller
    required property EditorWidthPreference widthPreference
    signal cardMenuRequested(string noteId, string label, point scenePos)

    // Made on the first opening: it slides in from closed as it does every later time.
    readonly property bool open: controller.leftDrawerOpen && ready
    property bool ready: false
    // Qt.callLater is a JavaScript function, which the 6.4 linter takes for a property of unknown kind.
    Component.onCompleted: Qt.callLater(() => { drawer.ready = true })  // qmllint disable type
    readonly property bool touch: Services.layout.touchLayout
    readonly property bool settingsShown: controller.sidebarMode === "settings"
    readonly property var user: Services.session.user
    readonly property string userName: (user.displayName || user.name || "")
    readonly property NoteListController list: noteList

    anchors.fill: parent
    z: Layers.drawer
    visible: open || panel.x > -panel.width

    NoteListController {
        id: noteList
        controller: drawer.controller
    }

    onOpenChanged: {
        if (open) {
            EscapeStack.push(drawer)
            if (controller.workspace) controller.workspace.refreshNotes()
            noteList.refresh()
        } else {
            EscapeStack.remove(drawer)
        }
    }
    Component.onDestruction: EscapeStack.remove(drawer)
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === drawer) drawer.controller.closeLeftDrawer() }
    }

    Rectangle {
        objectName: "drawerScrim"
        anchors.fill: parent
        color: Theme.alpha(Theme.scrimRgb, 0.18)
        opacity: drawer.open ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        MouseArea {
            anchors.fill: parent
            enabled: drawer.open
            onClicked: drawer.controller.closeLeftDrawer()
        }
    }

    Rectangle {
        id: panel
        objectName: "drawerPanel"
        width: Math.min(drawer.touch ? 480 : 464, drawer.width * (drawer.touch ? 0.88 : 0.84))
        height: drawer.height
        x: drawer.open ? 0 : -width - 24
        Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
        color: Theme.surface
        Rectangle { anchors.right: parent.right; width: 1; height: parent.height; color: Theme.borderDim }
        // Presses inside the panel never reach the scrim.
        MouseArea { anchors.fill: parent; acceptedButtons: Qt.AllButtons }

        // --- content layer -----------------------------------------------------------------
        Item {
            id: content
            objectName: "drawerContent"
            width: parent.width
            height: parent.height
            x: drawer.settingsShown ? -16 : 0
            opacity: drawer.settingsShown ? 0 : 1
            enabled: !drawer.settingsShown
            visible: opacity > 0
            Accessible.ignored: drawer.settingsShown
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
            Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

            Column {
                id: head
                x: 14; y: 14
                width: parent.width - 28
                spacing: 12
                Item {
                    width: parent.width
                    height: 36
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "Kiv"
                        color: Theme.inkStrong
                        font.family: Theme.fontDisplay
                        font.pixelSize: 18
                        font.weight: Font.ExtraBold
                    }
                    Row {
                        anchors.right: parent.right
                        spacing: 6
                        RoundButton {
                            objectName: "openStatistics"
                            width: 36; height: 36
                            text: "▥"
                            Accessible.name: "Открыть статистику"
                            ToolTip.visible: hovered
                            ToolTip.text: "Статистика"
                            onClicked: {
                                drawer.controller.closeLeftDrawer()
                                Services.navigation.setView("stats")
                            }
                        }
                        RoundButton {
                            objectName: "closeDrawer"
                            width: 36; height: 36
                            text: "✕"
                            Accessible.name: "Закрыть сайдбар"
                            ToolTip.visible: hovered
                            ToolTip.text: "Закрыть"
                            onClicked: drawer.controller.closeLeftDrawer()
                        }
                    }
                }
                Row {
                    width: parent.width
                    Repeater {
                        model: [
                            { view: "notes", text: drawer.controller.activeEntityFilter != null ? "Заметки · фильтр" : "Заметки" },
                            { view: "entities", text: "Сущности" + (drawer.controller.activeEntities.length > 0 ? " · " + drawer.controller.activeEntities.length : "") }
                        ]
                        // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
                        // list's header or footer, so the components marked below use this file's ids unbound,
                        // which qmllint 6.4 reports as unqualified.
                        // qmllint disable unqualified
                        delegate: Button {
                            required property var modelData
                            objectName: "tab-" + modelData.view
                            width: head.width / 2
                            text: modelData.text
                            checkable: true
                            checked: drawer.controller.leftDrawerView === modelData.view
                            Accessible.name: text
                            onClicked: drawer.controller.leftDrawerView = modelData.view
                        }
                        // qmllint enable unqualified
                    }
                }
            }

            Item {
                id: tabArea
                anchors.top: head.bottom
                anchors.topMargin: 12
                anchors.bottom: account.top
                anchors.bottomMargin: 8
                x: 14
                width: parent.width - 28
                NoteListPanel {
                    anchors.fill: parent
                    visible: drawer.controller.leftDrawerView === "notes"
                    controller: drawer.controller
                    list: noteList
                    onMenuRequested: (id, label, pos) => drawer.cardMenuRequested(id, label, pos)
                }
                // Made when the tab is first shown, kept while the drawer lives.
                Loader {
                    objectName: "entitiesTab"
                    anchors.fill: parent
                    visible: drawer.controller.leftDrawerView === "entities"
                    active: visible || item !== null
                    // qmllint disable unqualified
                    sourceComponent: EntitiesPanel {
                        controller: drawer.controller
                        touchLayout: drawer.touch
                    }
                    // qmllint enable unqualified
                }
            }

            AbstractButton {
                id: account
                objectName: "accountButton"
                visible: drawer.user.id !== undefined
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 14
                x: 14
                width: parent.width - 28
                height: visible ? 60 : 0
                checkable: false
                Accessible.role: Accessible.Button
                Accessible.name: (drawer.userName || drawer.user.email || "") + ", Настройки"
                onClicked: drawer.controller.sidebarMode = "settings"
                background: Rectangle {
                    radius: 14
                    color: drawer.touch ? "transparent" : Theme.alpha(Theme.paper, 0.82)
                    border.color: drawer.touch ? "transparent" : Theme.borderDim
                }
                contentItem: Row {
                    spacing: 10
                    leftPadding: 10
                    UserInitials {
                        anchors.verticalCenter: parent.verticalCenter
                        size: 36
                        displayName: drawer.user.displayName ?? ""
                        name: drawer.user.name ?? ""
                        email: drawer.user.email ?? ""
                    }
                    Column {
                        anchors.verticalCenter: parent.verticalCenter
                        width: account.width - 100
                        Text {
                            width: parent.width
                            elide: Text.ElideRight
                            text: drawer.userName || drawer.user.email || ""
                            color: Theme.inkStrong
                            font.family: Theme.fontSans
                            font.pixelSize: 13
                            font.weight: Font.Bold
                        }
                        Text {
                            width: parent.width
                            elide: Text.ElideRight
                            text: drawer.userName ? (drawer.user.email ?? "") : "Аккаунт Kiv"
                            color: Theme.inkSoft
                            font.family: Theme.fontSans
                            font.pixelSize: 11
                        }
                    }
                    Text { anchors.verticalCenter: parent.verticalCenter; text: "⚙"; color: Theme.ink; font.pixelSize: 16 }
                }
            }
        }

        // --- settings layer ----------------------------------------------------------------
        Item {
            id: settings
            objectName: "drawerSettings"
            width: parent.width
            height: parent.height
            x: drawer.settingsShown ? 0 : 16
            opacity: drawer.settingsShown ? 1 : 0
            enabled: drawer.settingsShown
            visible: opacity > 0
            Accessible.ignored: !drawer.settingsShown
            Behavior on opacity { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }
            Behavior on x { NumberAnimation { duration: 300; easing.type: Easing.OutCubic } }

            Item {
                id: settingsHead
                x: 14; y: 14
                width: parent.width - 28
                height: 48
                AbstractButton {
                    objectName: "settingsBack"
                    height: parent.height
                    width: parent.width - 48
                    Accessible.role: Accessible.Button
                    Accessible.name: "Вернуться к списку"
                    ToolTip.visible: hovered
                    ToolTip.text: "Вернуться к списку"
                    onClicked: drawer.controller.sidebarMode = "content"
                    contentItem: Row {
                        spacing: 10
                        UserInitials {
                            anchors.verticalCenter: parent.verticalCenter
                            size: 40
                            displayName: drawer.user.displayName ?? ""
                            name: drawer.user.name ?? ""
                            email: drawer.user.email ?? ""
                        }
                        Column {
                            anchors.verticalCenter: parent.verticalCenter
                            Text {
                                text: "Настройки"
                                color: Theme.inkStrong
                                font.family: Theme.fontDisplay
                                font.pixelSize: 16
                                font.weight: Font.ExtraBold
                            }
                            Text {
                                text: drawer.userName || drawer.user.email || ""
                                color: Theme.inkSoft
                                font.family: Theme.fontSans
                                font.pixelSize: 11
                            }
                        }
                    }
                    background: Item {}
                }
                RoundButton {
                    objectName: "closeSettings"
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    width: 36; height: 36
                    text: "✕"
                    Accessible.name: "Закрыть настройки"
                    ToolTip.visible: hovered
                    ToolTip.text: "Закрыть настройки"
                    onClicked: drawer.controller.sidebarMode = "content"
                }
            }

            FlagSwitchList {
                anchors.top: settingsHead.bottom
                anchors.topMargin: 16
                x: 14
                width: parent.width - 28
                busy: drawer.widthPreference.saving
                failed: drawer.widthPreference.failed
            }

            Button {
                objectName: "signOut"
                anchors.bottom: parent.bottom
                anchors.bottomMargin: 14
                x: 14
                width: parent.width - 28
                height: 44
                text: "⇥  Выйти"
                Accessible.name: "Выйти"
                palette.buttonText: "white"
                background: Rectangle { radius: 12; color: Theme.accent }
                onClicked: Services.signOut()
            }
        }
    }
}
