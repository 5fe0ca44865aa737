import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// One note in the list: title (else preview, else "Без названия"), the preview, the mood, the
// entity chips and the time. Click, Enter or Space opens it; a right-click asks for the menu.
AbstractButton {
    id: card
    required property NotesWorkspaceController controller
    required property string noteId
    required property string title
    required property string preview
    required property string time
    required property var entities
    required property real moodValue
    readonly property NotesWorkspace workspace: controller.workspace
    readonly property bool active: workspace && workspace.activeNoteId === noteId
    readonly property bool loadingThis: workspace && workspace.loadingNoteId === noteId
    readonly property bool deletingThis: workspace && workspace.deletingNoteId === noteId
    /// The list whose swipe rules the card's touches follow (touch layout).
    property NoteListController list: null
    signal menuRequested(string noteId, point scenePos)

    objectName: "noteCard-" + noteId
    implicitHeight: body.implicitHeight + 24
    enabled: !deletingThis
    Accessible.role: Accessible.Button
    Accessible.name: title
    Accessible.description: preview
    onClicked: list ? list.activateCard(noteId) : controller.handleSelectNote(noteId)
    Keys.onReturnPressed: controller.handleSelectNote(noteId)
    Keys.onSpacePressed: controller.handleSelectNote(noteId)

    SwipeTouch { list: card.list; noteId: card.noteId }

    // Above the card's content: takes the right button only, the rest reaches the button.
    MouseArea {
        anchors.fill: parent
        z: 2
        acceptedButtons: Qt.RightButton
        onClicked: (mouse) => card.menuRequested(card.noteId, mapToItem(null, mouse.x, mouse.y))
    }

    background: Rectangle {
        radius: 14
        color: card.active ? Theme.accentSoft : Theme.alpha(Theme.paper, 0.82)
        border.color: card.activeFocus ? Theme.accent : Theme.borderDim
    }

    Column {
        id: body
        x: 12; y: 12
        width: card.width - 24
        spacing: 6
        opacity: card.deletingThis ? 0.4 : 1
        Row {
            width: parent.width
            spacing: 8
            Text {
                width: parent.width - (mood.visible ? mood.width + 8 : 0)
                text: card.title
                maximumLineCount: 2
                wrapMode: Text.WordWrap
                elide: Text.ElideRight
                color: Theme.inkStrong
                font.family: Theme.fontSans
                font.pixelSize: 15
                font.weight: Font.ExtraBold
            }
            Rectangle {
                id: mood
                visible: card.moodValue >= 0
                width: 28; height: 28; radius: 14
                color: Theme.alpha(Theme.accentRgb, 0.14)
                ToolTip.visible: moodHover.hovered
                ToolTip.text: Accessible.name
                Accessible.role: Accessible.Graphic
                Accessible.name: "Настроение: " + Math.round(card.moodValue)
                HoverHandler { id: moodHover }
                Text { anchors.centerIn: parent; text: "●"; color: Theme.accent; font.pixelSize: 12 }
            }
        }
        Text {
            visible: card.preview !== ""
            width: parent.width
            text: card.preview
            maximumLineCount: 2
            wrapMode: Text.WordWrap
            elide: Text.ElideRight
            color: Theme.ink
            font.family: Theme.fontSans
            font.pixelSize: 13
        }
        EntityChipRow {
            entities: card.entities
            controller: card.controller
        }
        Item {
            width: parent.width
            height: 16
            // Made only while the note loads: an idle card carries no indicator.
            Loader {
                active: card.loadingThis
                sourceComponent: Row {
                    spacing: 6
                    LoadingOrbit { size: "small" }
                    Text { text: "Загрузка"; color: Theme.inkSoft; font.pixelSize: 11 }
                }
            }
            Text {
                anchors.right: parent.right
                text: card.time
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 11
            }
        }
    }
    Loader {
        anchors.centerIn: parent
        active: card.deletingThis
        sourceComponent: Row {
            spacing: 6
            LoadingOrbit { size: "small" }
            Text { text: "Удаление…"; color: Theme.ink; font.pixelSize: 12; font.weight: Font.DemiBold }
        }
    }
}
