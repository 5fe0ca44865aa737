import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The notes view: the workspace controller for as long as the view is shown, the left drawer
// with the note list, and the note page. Cmd/Ctrl+S saves anywhere in the page.
Item {
    id: view
    objectName: "notesView"

    NotesWorkspaceController {
        id: controller
        services: Services
    }

    readonly property NotesWorkspace workspace: controller.workspace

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
        onKeepMineRequested: view.askKeepMine()
        onDeleteRequested: (id) => view.askDelete(id)
    }

    NotesDrawer {
        controller: controller
        workspace: view.workspace
        onDeleteRequested: (id) => view.askDelete(id)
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
