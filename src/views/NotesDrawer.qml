import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The left drawer with the note list: choose, create and delete notes.
Drawer {
    id: drawer
    objectName: "notesDrawer"
    required property NotesWorkspaceController controller
    required property NotesWorkspace workspace
    signal deleteRequested(string id)

    edge: Qt.LeftEdge
    width: 320
    height: parent ? parent.height : 0
    visible: controller.leftDrawerOpen
    onClosed: controller.closeLeftDrawer()
    onOpened: drawer.workspace.refreshNotes()

    background: Rectangle { color: Theme.chrome; border.color: Theme.borderDim }

    Column {
        anchors.fill: parent
        anchors.margins: 12
        spacing: 8

        Row {
            width: parent.width
            spacing: 8
            Text {
                width: parent.width - newNote.width - 8
                anchors.verticalCenter: parent.verticalCenter
                text: "Заметки"
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: 18
                font.weight: Font.Bold
            }
            Button {
                id: newNote
                objectName: "newNote"
                text: "Новая"
                Accessible.name: "Новая заметка"
                onClicked: drawer.controller.handleCreateNote()
            }
        }

        Button {
            objectName: "openStatistics"
            width: parent.width
            flat: true
            text: "Статистика"
            Accessible.name: text
            onClicked: Services.navigation.setView("stats")
        }

        ListView {
            id: list
            objectName: "noteList"
            width: parent.width
            height: parent.height - y - signOut.height - 8
            clip: true
            model: drawer.workspace ? drawer.workspace.notes : null
            spacing: 2
            delegate: ItemDelegate {
                required property string noteId
                required property string title
                required property bool active
                width: list.width
                text: title
                highlighted: active
                Accessible.name: title
                onClicked: drawer.controller.handleSelectNote(noteId)
                ToolButton {
                    anchors.right: parent.right
                    anchors.verticalCenter: parent.verticalCenter
                    text: "✕"
                    Accessible.name: "Удалить заметку"
                    ToolTip.text: "Удалить заметку"
                    ToolTip.visible: hovered
                    onClicked: drawer.deleteRequested(noteId)
                }
            }
            footer: Button {
                visible: drawer.workspace && drawer.workspace.hasMoreNotes
                width: list.width
                flat: true
                text: "Показать ещё"
                Accessible.name: text
                onClicked: drawer.workspace.fetchMoreNotes()
            }
        }

        Button {
            id: signOut
            objectName: "signOut"
            width: parent.width
            flat: true
            text: "Выйти"
            Accessible.name: text
            onClicked: Services.signOut()
        }
    }
}
