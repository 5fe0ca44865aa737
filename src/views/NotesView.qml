import QtQuick
import Kiv.Theme
import Kiv.Services

// The notes view: the workspace controller for as long as the view is shown, the left drawer
// with the note list and the settings, and the note page. Cmd/Ctrl+S saves anywhere in the page;
// a right-click outside the text opens the interface settings.
Item {
    id: view
    objectName: "notesView"

    NotesWorkspaceController {
        id: controller
        services: Services
    }

    readonly property NotesWorkspace workspace: controller.workspace
    // For the parts made later, whose own properties of these names would hide the ids.
    readonly property NotesWorkspaceController workspaceController: controller
    readonly property EditorWidthPreference editorWidth: widthPreference

    EditorWidthPreference {
        id: widthPreference
        services: Services
    }

    Shortcut {
        // StandardKey is unknown to qmllint 6.4 (QtQuick's name for QKeySequence's standard keys).
        sequences: [StandardKey.Save, "Ctrl+S"] // qmllint disable unqualified
        context: Qt.WindowShortcut
        onActivated: controller.handleSaveShortcut()
    }

    NotePage {
        id: page
        anchors.fill: parent
        controller: controller
        workspace: view.workspace
        focus: true
        widthPreference: Services.layout.touchLayout ? null : widthPreference
        onKeepMineRequested: view.askKeepMine()
        onDeleteRequested: (id) => view.askDelete(id)
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        enabled: !controller.leftDrawerOpen
        onTapped: (point) => view.made(settingsMenu).openAt(point.position.x, point.position.y)
    }

    // The drawer, the menus and the question sheet are made when first wanted (the page's first
    // frame needs none of them) and kept while the view lives.
    Loader {
        id: drawer
        anchors.fill: parent
        z: Layers.drawer
        active: controller.leftDrawerOpen || item !== null
        // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
        // list's header or footer, so the components marked below use this file's ids unbound,
        // which qmllint 6.4 reports as unqualified.
        // qmllint disable unqualified
        sourceComponent: LeftDrawer {
            controller: view.workspaceController
            widthPreference: view.editorWidth
            onCardMenuRequested: (id, label, pos) => {
                const p = view.mapFromItem(null, pos.x, pos.y)
                view.made(cardMenu).openAt(id, label, p.x, p.y)
            }
        }
        // qmllint enable unqualified
    }

    Loader {
        id: cardMenu
        anchors.fill: parent
        active: false
        // qmllint disable unqualified
        sourceComponent: Item {
            readonly property alias menu: menu
            CardContextMenu {
                id: menu
                deleteEnabled: !controller.deleting
                onDeleteChosen: (id) => controller.handleDeleteNoteFromSidebar(id)
            }
        }
        // qmllint enable unqualified
    }

    Loader {
        id: settingsMenu
        anchors.fill: parent
        active: false
        // qmllint disable unqualified
        sourceComponent: Item {
            readonly property alias menu: interfaceMenu
            InterfaceSettingsMenu {
                id: interfaceMenu
                busy: widthPreference.saving
                failed: widthPreference.failed
            }
        }
        // qmllint enable unqualified
    }

    Loader {
        id: confirm
        active: false
        sourceComponent: Item {
            readonly property alias menu: sheet
            ConfirmSheet {
                id: sheet
                objectName: "confirmSheet"
            }
        }
    }

    // The popup or sheet of `loader`, made on first use.
    function made(loader) {
        loader.active = true
        return loader.item.menu
    }

    // Asks before deleting: the question depends on the note and its unsaved state.
    function askDelete(id) {
        const question = controller.deleteConfirmationText(id)
        if (question === "") return
        made(confirm).ask(question, () => controller.handleDeleteNoteFromList(id))
    }

    function askKeepMine() {
        made(confirm).ask(controller.keepMineConfirmationText(), () => view.workspace.keepMine())
    }
}
