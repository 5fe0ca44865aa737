import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Editor
import Kiv.Services

// The note page: the skeleton, the server error screen, the storage connection panel or the
// note itself, in that order of precedence (the workspace decides). The note shows the chrome,
// the title field and the editor; the editor is built again whenever the workspace's editor key
// changes (another note was opened or created).
Item {
    id: page
    objectName: "notePage"
    required property NotesWorkspaceController controller
    required property NotesWorkspace workspace
    signal keepMineRequested()

    readonly property int pageState: workspace ? workspace.pageState : NotesWorkspace.ShowSkeleton
    readonly property bool touch: Services.layout.touchLayout
    readonly property bool headerInSurface: Services.flags.values.editorHeaderInSurface === true
    readonly property bool roundedSurface: Services.flags.values.editorRoundedSurface === true && !touch

    Loader {
        anchors.fill: parent
        focus: true
        sourceComponent: page.pageState === NotesWorkspace.ShowServerError ? serverError
                       : page.pageState === NotesWorkspace.ShowStorage ? storage
                       : page.pageState === NotesWorkspace.ShowNote ? note : skeleton
    }

    Component {
        id: skeleton
        WorkspaceSkeleton {
            headerInSurface: page.headerInSurface
            rounded: page.roundedSurface
            touch: page.touch
        }
    }

    Component {
        id: serverError
        ServerErrorScreen {
            fault: page.workspace.serverError
            retrying: page.workspace.retrying
            touch: page.touch
            onRetry: page.controller.handleRetryServerError()
        }
    }

    Component {
        id: storage
        Item {
            StorageConnectionPanel {
                anchors.centerIn: parent
                width: Math.min(parent.width - 64, 560)
                storageMode: page.workspace.storageMode
                onConnectRequested: page.controller.handleConnect()
            }
        }
    }

    Component {
        id: note
        Item {
            id: noteView
            objectName: "noteView"

            Column {
                id: banners
                anchors.top: parent.top
                anchors.horizontalCenter: parent.horizontalCenter
                width: Math.min(parent.width - 32, 880)
                topPadding: 8
                spacing: 8
                z: 2

                // After a version conflict the text stays here until the user chooses.
                Notice {
                    objectName: "conflictNotice"
                    visible: page.workspace.conflict
                    text: "Заметку изменили в другом месте. Ваш текст не потерян, но не сохранён."
                    primaryText: "Оставить мою"
                    secondaryText: "Загрузить версию сервера"
                    onPrimary: page.keepMineRequested()
                    onSecondary: page.workspace.loadServerVersion()
                }
                Notice {
                    objectName: "recoveryNotice"
                    visible: page.workspace.recoveryOffered
                    text: "Найден текст, который не успел сохраниться. " + page.workspace.recoveryText
                    primaryText: "Восстановить"
                    secondaryText: "Не нужно"
                    onPrimary: page.workspace.restoreRecovery()
                    onSecondary: page.workspace.discardRecovery()
                }
            }

            Rectangle {
                id: paper
                anchors.top: banners.bottom
                anchors.bottom: parent.bottom
                anchors.horizontalCenter: parent.horizontalCenter
                anchors.topMargin: 12
                anchors.bottomMargin: page.roundedSurface ? 16 : 0
                width: Math.min(parent.width - (page.touch ? 0 : 32), 880)
                radius: page.roundedSurface ? Theme.radius : 0
                color: Theme.alpha(Theme.paper, 0.92)
                border.color: Theme.borderDim

                readonly property real sidePad: page.touch ? (page.width >= 640 ? 20 : 12)
                                              : (page.width >= 768 ? 32 : page.width >= 640 ? 20 : 16)

                NoteChrome {
                    id: chrome
                    anchors.top: parent.top
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: paper.sidePad
                    anchors.rightMargin: paper.sidePad
                    anchors.topMargin: 8
                    compact: page.touch || page.headerInSurface
                    touch: page.touch
                    workspace: page.workspace
                    onNotesPanelRequested: page.controller.openNotesPanel()
                    onCreateRequested: page.controller.handleCreateNote()
                }

                TextField {
                    id: titleField
                    objectName: "titleField"
                    anchors.top: chrome.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: paper.sidePad
                    anchors.rightMargin: paper.sidePad
                    anchors.topMargin: 8
                    placeholderText: "Название"
                    Accessible.name: "Название"
                    font.family: Theme.fontDisplay
                    font.weight: Font.ExtraBold
                    font.pixelSize: page.touch ? 22 : 30
                    color: Theme.inkStrong
                    background: Item {}
                    text: page.workspace.title
                    onTextEdited: page.workspace.updateTitle(text)
                    Keys.onReturnPressed: editorHost.item && editorHost.item.forceActiveFocus()
                }

                // One editor per note: a new key builds a new one from the note's document.
                Loader {
                    id: editorHost
                    objectName: "editorHost"
                    anchors.top: titleField.bottom
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.bottom: parent.bottom
                    anchors.leftMargin: paper.sidePad - 6
                    anchors.rightMargin: paper.sidePad - 6
                    anchors.bottomMargin: page.touch ? 144 : 40
                    property string key: page.workspace.editorInstanceKey
                    onKeyChanged: { active = false; active = true }
                    sourceComponent: EditorSurface {
                        objectName: "editorSurface"
                        placeholder: "Начните писать…"
                        focus: true
                        Accessible.role: Accessible.EditableText
                        Accessible.name: "Editor"
                        Accessible.editable: true
                        Accessible.multiLine: true
                        Component.onCompleted: page.workspace.attachEditor(this)
                        onNoteNavigate: (noteId) => page.controller.handleNavigateFromEditor(noteId)
                    }
                    onLoaded: if (page.workspace.activeIsDraft) titleField.forceActiveFocus()
                              else item.forceActiveFocus()
                }
            }
        }
    }

    component Notice: Rectangle {
        id: notice
        property alias text: label.text
        property alias primaryText: primaryButton.text
        property alias secondaryText: secondaryButton.text
        signal primary()
        signal secondary()
        width: parent.width
        height: visible ? row.implicitHeight + 20 : 0
        radius: 8
        color: "#fff8e6"
        border.color: "#ecd9a5"
        Row {
            id: row
            x: 12; y: 10
            width: parent.width - 24
            spacing: 10
            Text {
                id: label
                width: parent.width - primaryButton.width - secondaryButton.width - 20
                anchors.verticalCenter: parent.verticalCenter
                wrapMode: Text.WordWrap
                color: Theme.inkStrong
                font.family: Theme.fontSans
                font.pixelSize: 13
            }
            Button { id: secondaryButton; Accessible.name: text; onClicked: notice.secondary() }
            Button { id: primaryButton; highlighted: true; Accessible.name: text; onClicked: notice.primary() }
        }
    }
}
