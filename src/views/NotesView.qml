import QtQuick
import QtQuick.Controls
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

    EditorWidthPreference {
        id: widthPreference
        services: Services
    }

    Shortcut {
        sequences: [StandardKey.Save, "Ctrl+S"]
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
        onTapped: (point) => settingsMenu.openAt(point.position.x, point.position.y)
    }

    LeftDrawer {
        controller: controller
        widthPreference: widthPreference
        onCardMenuRequested: (id, label, pos) => {
            const p = view.mapFromItem(null, pos.x, pos.y)
            cardMenu.openAt(id, label, p.x, p.y)
        }
    }

    CardContextMenu {
        id: cardMenu
        deleteEnabled: !controller.deleting
        onDeleteChosen: (id) => controller.handleDeleteNoteFromSidebar(id)
    }

    InterfaceSettingsMenu {
        id: settingsMenu
        busy: widthPreference.saving
        failed: widthPreference.failed
    }

    ConfirmSheet {
        id: confirm
        objectName: "confirmSheet"
    }

    // Asks before deleting: the question depends on the note and its unsaved state.
    function askDelete(id) {
        const question = controller.deleteConfirmationText(id)
        if (question === "") return
        confirm.ask(question, () => controller.handleDeleteNoteFromList(id))
    }

    function askKeepMine() {
        confirm.ask(NotesWorkspaceController.keepMineConfirmationText(), () => view.workspace.keepMine())
    }
}
