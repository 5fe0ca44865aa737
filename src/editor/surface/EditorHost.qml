import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor

// The editor as the note page embeds it (immersive pointer layout): one editor for one note,
// drawn in the work area with its title and pinned header, the right-click formatting menu,
// the "[[" completion and the note-link hover card. Give a new `editorInstanceKey` for another
// note: that builds a fresh editor with an empty history. The page's chrome places an
// EditorDock bound to `controller`.
FocusScope {
    id: root

    // ---- inputs
    /// The note's document: its JSON text, a JS object of that form or an editorDocument.
    /// Empty: the welcome document. Read when the editor is built.
    property var initialDoc
    /// A new key: a fresh editor from initialDoc.
    property string editorInstanceKey: ""
    /// Note search for "[[": function (query) returning [{id, title}] at once, or undefined and
    /// the page answers later with answerNoteSearch(requestId, results) (see noteSearchRequested).
    property var noteSearch: null
    /// Note preview for the hover card: function (noteId) returning {id, title, preview} or null,
    /// or undefined and the page answers later with answerNotePreview(requestId, preview).
    property var notePreview: null
    /// Whether note links navigate (shows "Open note" and makes clicks on links navigate).
    property bool canNavigate: true
    property string placeholder: "Start writing your note..."
    property bool touchLayout: false
    /// "immersive" (toolbar and status bar absent; the page puts its chrome in pinnedHeaderSlot
    /// or above the host).
    property string chromeMode: "immersive"
    /// The stored width in px (0: the content spans the track) and whether the handles show.
    property real contentWidthPx: 0
    property bool enableWidthResize: false
    property bool focusPanelsEnabled: true
    property bool roundedSurface: true
    /// No right-click formatting menu.
    property bool disableContextMenu: false
    /// Entity data for the attach-entity action (existingEntities, currentNoteEntities, ...);
    /// when given, the right-click menu starts with "Добавить сущность".
    property var entityBinding: null
    /// The entity picker (a later piece): a component shown over everything while
    /// entityPickerOpen; it closes itself with host.closeEntityPicker().
    property Component entityPicker: null
    /// Content pinned at the top of the work area (the page's chrome when it sits inside).
    property alias pinnedHeaderSlot: workArea.pinnedHeaderSlot
    /// The title field.
    property alias titleSlot: workArea.titleSlot

    // ---- outputs
    /// The editor's controls (bind an EditorDock to it).
    readonly property alias controller: editor
    readonly property alias surface: surface
    readonly property alias workArea: workArea
    readonly property alias formattingMenu: contextMenu
    readonly property bool entityPickerOpen: _pickerOpen
    /// The actions handle: linkTextToNote({noteId, noteTitle, blockId, from, to} or
    /// {noteId, noteTitle, range}) marks text as a note link and answers whether it applied.
    readonly property QtObject actions: QtObject {
        function linkTextToNote(params) { return editor.linkTextToNote(params) }
    }

    /// The current document: once when the editor is built and after every change, at once.
    signal documentChange(editorDocument document)
    signal noteNavigate(string noteId)
    /// The width while dragging or on each arrow key, and the width to store.
    signal contentWidthChange(int px)
    signal contentWidthCommit(int px)
    /// A right click outside the text, at window coordinates.
    signal outerContextMenu(real x, real y)
    /// The attach-entity action was chosen (the picker opens when `entityPicker` is given).
    signal entityPickerRequested()
    /// Async note search / preview: answer with answerNoteSearch / answerNotePreview.
    signal noteSearchRequested(int requestId, string query)
    signal notePreviewRequested(int requestId, string noteId)

    function answerNoteSearch(requestId, results) { editor.answerNoteSearch(requestId, results) }
    function answerNotePreview(requestId, preview) { editor.answerNotePreview(requestId, preview) }
    function closeEntityPicker() { _pickerOpen = false }

    property bool _pickerOpen: false

    EditorController {
        id: editor
        initialDocument: root.initialDoc
        instanceKey: root.editorInstanceKey
        surface: surface
        noteSearchEnabled: true
        notePreviewEnabled: true
        onDocumentUpdated: (document) => root.documentChange(document)
        onNoteNavigateRequested: (noteId) => root.noteNavigate(noteId)
        onNoteSearchRequested: (requestId, query) => {
            if (typeof root.noteSearch === "function") {
                const answer = root.noteSearch(query)
                if (answer !== undefined) return editor.answerNoteSearch(requestId, answer || [])
            }
            root.noteSearchRequested(requestId, query)
        }
        onNotePreviewRequested: (requestId, noteId) => {
            if (typeof root.notePreview === "function") {
                const answer = root.notePreview(noteId)
                if (answer !== undefined) return editor.answerNotePreview(requestId, answer)
            }
            root.notePreviewRequested(requestId, noteId)
        }
        onContextMenuRequested: (position) => {
            if (root.disableContextMenu) return
            const p = surface.mapToItem(null, position.x, position.y)
            contextMenu.show(p.x, p.y)
        }
    }

    WorkAreaWidth {
        id: widthModel
        contentWidthPx: root.contentWidthPx
        resizable: root.enableWidthResize && !root.touchLayout
        onContentWidthChange: (px) => root.contentWidthChange(px)
        onContentWidthCommit: (px) => root.contentWidthCommit(px)
    }

    EditorWorkArea {
        id: workArea
        anchors.fill: parent
        widthModel: widthModel
        touchLayout: root.touchLayout
        focusPanelsEnabled: root.focusPanelsEnabled
        roundedSurface: root.roundedSurface
        onOuterContextMenu: (x, y) => root.outerContextMenu(x, y)

        EditorSurface {
            id: surface
            objectName: "editorSurface"
            anchors.fill: parent
            focus: true
            placeholder: root.placeholder
            Accessible.role: Accessible.EditableText
            Accessible.name: "Editor"
            Accessible.editable: true
            Accessible.multiLine: true
        }
    }

    FormattingMenu {
        id: contextMenu
        controller: editor
        items: root.entityBinding ? [{ id: "attach-entity", label: "Добавить сущность", icon: "◌" }] : []
        onItemChosen: (id) => {
            if (id !== "attach-entity") return
            root._pickerOpen = root.entityPicker !== null
            root.entityPickerRequested()
        }
    }
    NoteLinkMenu {
        controller: editor
        surface: surface
    }
    NoteLinkPreview {
        controller: editor
        surface: surface
        canNavigate: root.canNavigate
    }
    Loader {
        parent: root.Window.window ? root.Window.window.contentItem : root
        anchors.fill: parent
        z: Layers.sheet
        active: root._pickerOpen && root.entityPicker !== null
        sourceComponent: root.entityPicker
    }
}
