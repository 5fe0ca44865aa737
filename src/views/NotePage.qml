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
    /// The remembered editor width; none in touch layout.
    property EditorWidthPreference widthPreference: null
    signal keepMineRequested()
    signal deleteRequested(string noteId)
    /// The entity picker opened from the chrome (the editor's attach action has its own).
    property bool entityModalOpen: false

    readonly property int pageState: workspace ? workspace.pageState : NotesWorkspace.ShowSkeleton
    readonly property bool touch: Services.layout.touchLayout
    readonly property bool headerInSurface: Services.flags.editorHeaderInSurface
    readonly property bool roundedSurface: Services.flags.editorRoundedSurface && !touch

    Loader {
        anchors.fill: parent
        focus: true
        sourceComponent: page.pageState === NotesWorkspace.ShowServerError ? serverError
                       : page.pageState === NotesWorkspace.ShowStorage ? storage
                       : page.pageState === NotesWorkspace.ShowNote ? note : skeleton
    }

    // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
    // list's header or footer, so the components marked below use this file's ids unbound,
    // which qmllint 6.4 reports as unqualified.
    // qmllint disable unqualified
    Component {
        id: skeleton
        // Made in the background: a note that arrives within a frame or two (the usual case on a
        // local service) replaces it before it was ever drawn, and its building is dropped.
        Loader {
            asynchronous: true
            sourceComponent: WorkspaceSkeleton {
                headerInSurface: page.headerInSurface
                rounded: page.roundedSurface
                touch: page.touch
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: serverError
        ServerErrorScreen {
            fault: page.workspace.serverError
            retrying: page.workspace.retrying
            touch: page.touch
            onRetry: page.controller.handleRetryServerError()
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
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
    // qmllint enable unqualified

    // qmllint disable unqualified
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

                // After a version conflict the text stays here until the user chooses. (Each
                // notice is made only while it shows.)
                Loader {
                    width: parent.width
                    active: page.workspace.conflict
                    visible: active
                    sourceComponent: Notice {
                        objectName: "conflictNotice"
                        text: "Заметку изменили в другом месте. Ваш текст не потерян, но не сохранён."
                        primaryText: "Оставить мою"
                        secondaryText: "Загрузить версию сервера"
                        onPrimary: page.keepMineRequested()
                        onSecondary: page.workspace.loadServerVersion()
                    }
                }
                Loader {
                    width: parent.width
                    active: page.workspace.recoveryOffered
                    visible: active
                    sourceComponent: Notice {
                        objectName: "recoveryNotice"
                        text: "Найден текст, который не успел сохраниться. " + page.workspace.recoveryText
                        primaryText: "Восстановить"
                        secondaryText: "Не нужно"
                        onPrimary: page.workspace.restoreRecovery()
                        onSecondary: page.workspace.discardRecovery()
                    }
                }
            }

            // The chrome above the surface when it is not pinned inside it (only the one shown
            // is made).
            Loader {
                id: outerChrome
                visible: !page.headerInSurface
                active: visible
                anchors.top: banners.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.leftMargin: page.touch ? (page.width >= 640 ? 20 : 12) : 2
                anchors.rightMargin: anchors.leftMargin
                anchors.topMargin: page.touch ? 8 : 0
                // The chrome's own implicit height: the Loader's would follow the height it sets on
                // the chrome (a binding loop). qmllint knows Loader.item only as a QObject.
                height: visible && item ? item.implicitHeight + (page.touch ? 2 : 16) : 0 // qmllint disable type
                sourceComponent: NoteChrome {
                    compact: page.touch
                    touch: page.touch
                    workspace: page.workspace
                    controller: host.controller
                    onNotesPanelRequested: page.controller.openNotesPanel()
                    onDetailsRequested: page.controller.insights.openDetails()
                    onCreateRequested: page.controller.handleCreateNote()
                    onEntitiesRequested: page.entityModalOpen = true
                }
            }

            // One editor per note: a new key builds a new one from the note's document.
            EditorHost {
                id: host
                objectName: "editorHost"
                anchors.top: outerChrome.visible ? outerChrome.bottom : banners.bottom
                anchors.left: parent.left
                anchors.right: parent.right
                anchors.bottom: parent.bottom
                focus: true
                initialDoc: page.workspace.activeDocument
                editorInstanceKey: page.workspace.editorInstanceKey
                noteSearch: (query) => page.workspace.searchNotes(query)
                notePreview: (noteId) => page.workspace.notePreview(noteId)
                placeholder: "Начните писать…"
                touchLayout: page.touch
                chromeMode: Services.layout.chromeMode
                focusPanelsEnabled: Services.flags.editorFocusBlur
                roundedSurface: page.roundedSurface
                enableWidthResize: !page.touch && page.widthPreference !== null
                contentWidthPx: page.widthPreference ? page.widthPreference.contentWidthPx : 0
                onContentWidthChange: (px) => page.widthPreference && page.widthPreference.change(px)
                onContentWidthCommit: (px) => page.widthPreference && page.widthPreference.commit(px)
                onDocumentChange: (document) => page.workspace.updateEditorDocument(document)
                onNoteNavigate: (noteId) => page.controller.handleNavigateFromEditor(noteId)
                onEditorInstanceKeyChanged: focusTimer.restart()

                pinnedHeaderSlot: Loader {
                    visible: page.headerInSurface
                    active: visible
                    width: parent ? parent.width : 0
                    // As for the chrome above the surface.
                    height: visible && item ? item.implicitHeight + 8 : 0 // qmllint disable type
                    sourceComponent: NoteChrome {
                        compact: true
                        touch: page.touch
                        workspace: page.workspace
                        controller: host.controller
                        onNotesPanelRequested: page.controller.openNotesPanel()
                        onDetailsRequested: page.controller.insights.openDetails()
                        onCreateRequested: page.controller.handleCreateNote()
                        onEntitiesRequested: page.entityModalOpen = true
                    }
                }

                // "Добавить сущность" in the editor's menu: the picker closes once an entity
                // was linked.
                entityBinding: page.workspace
                entityPicker: Component {
                    EntityPicker {
                        workspace: page.workspace
                        touchLayout: page.touch
                        onCloseRequested: host.closeEntityPicker()
                    }
                }

                titleSlot: TextField {
                    id: titleField
                    objectName: "titleField"
                    width: parent ? parent.width : 0
                    placeholderText: "Название"
                    Accessible.name: "Название"
                    font.family: Theme.fontDisplay
                    font.weight: Font.ExtraBold
                    // The display face's files carry odd weight values; its style name picks the face.
                    font.styleName: "ExtraBold"
                    font.pixelSize: page.touch ? 22 : 30
                    color: Theme.inkStrong
                    background: Item {}
                    text: page.workspace.title
                    onTextEdited: page.workspace.updateTitle(text)
                    Keys.onReturnPressed: host.surface.forceActiveFocus()
                }
            }

            Loader {
                active: page.entityModalOpen
                sourceComponent: EntityPicker {
                    workspace: page.workspace
                    touchLayout: page.touch
                    onCloseRequested: page.entityModalOpen = false
                }
            }

            // Made when the details are first opened, kept while the note page lives.
            Loader {
                active: page.controller.insights.detailsOpen || item !== null
                sourceComponent: NoteDetailsSheet {
                    insights: page.controller.insights
                    workspace: page.workspace
                    onNavigateRequested: (noteId) => page.controller.handleNavigateFromEditor(noteId)
                    onDeleteRequested: (noteId) => page.deleteRequested(noteId)
                    onEntitiesRequested: page.entityModalOpen = true
                }
            }

            // The picker silences the hint as the details sheet does.
            Binding {
                target: page.controller.similarHint
                property: "blocked"
                value: page.entityModalOpen
            }

            // Made when a hint is first proposed, kept while the note page lives.
            Loader {
                active: page.controller.similarHint.shown || item !== null
                sourceComponent: SimilarNoteHint {
                    hint: page.controller.similarHint
                    anchorItem: host.surface
                    onOpenRequested: (noteId) => page.controller.handleNavigateFromEditor(noteId)
                }
            }

            // Every newly built editor takes the keyboard.
            Timer {
                id: focusTimer
                interval: 0
                running: true
                onTriggered: host.surface.forceActiveFocus()
            }
        }
    }
    // qmllint enable unqualified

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
