import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services
import Kiv.Views.Elements

// The unsaved draft on top of the list: its title, the badge, its entities and, under a filter
// it does not meet, the hint that says how to bring it in.
AbstractButton {
    id: card
    objectName: "draftCard"
    required property NotesWorkspaceController controller
    required property var draft
    property string hint: ""
    readonly property NotesWorkspace workspace: controller.workspace
    readonly property bool closing: workspace !== null && draft.id !== undefined && workspace.deletingNoteId === draft.id
    /// The list whose swipe rules the card's touches follow (touch layout).
    property NoteListController list: null
    signal menuRequested(string noteId, point scenePos)

    implicitHeight: body.implicitHeight + 24
    enabled: !closing
    Accessible.role: Accessible.Button
    Accessible.name: (draft.title ?? "") + ", Черновик"
    onClicked: list ? list.activateCard(draft.id) : controller.handleSelectNote(draft.id)

    SwipeTouch { list: card.list; noteId: card.draft ? (card.draft.id ?? "") : "" }

    // Above the card's content: takes the right button only, the rest reaches the button.
    MouseArea {
        anchors.fill: parent
        z: 2
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => card.menuRequested(card.draft.id, mapToItem(null, mouse.x, mouse.y))
    }
    background: Rectangle {
        radius: 14
        color: Theme.accentSoft
        border.color: card.activeFocus ? Theme.accent : Theme.borderDim
    }
    Column {
        id: body
        x: 12; y: 12
        width: card.width - 24
        spacing: 6
        opacity: card.closing ? 0.4 : 1
        Row {
            spacing: 8
            Text {
                text: card.draft.title ?? ""
                color: Theme.inkStrong
                font.family: Theme.fontSans
                font.pixelSize: 15
                font.weight: Font.ExtraBold
            }
            StatusBadge { text: "Черновик" }
        }
        EntityChipRow {
            entities: card.draft.entities ?? []
            controller: card.controller
        }
        Text {
            visible: card.hint !== ""
            width: parent.width
            text: card.hint
            wrapMode: Text.WordWrap
            color: Theme.inkSoft
            font.family: Theme.fontSans
            font.pixelSize: 12
        }
    }
    Row {
        anchors.centerIn: parent
        visible: card.closing
        spacing: 6
        LoadingOrbit { size: "small" }
        Text { text: "Закрытие черновика…"; color: Theme.ink; font.pixelSize: 12 }
    }
}
