pragma ComponentBehavior: Bound

import QtQuick
import Kiv.Editor
import Kiv.Services

// The button row over the note: the note list, the details and the entities on the left; on the
// right the editor's controls (outside touch layout) and the save-status dot.
Item {
    id: chrome
    objectName: "noteChrome"
    required property NotesWorkspace workspace
    /// The open note's editor, for the formatting and marker controls.
    property EditorController controller: null
    /// Pinned inside the surface (or touch layout): the smaller row.
    property bool compact: false
    property bool touch: false
    /// Controls placed after the marker (the mood trigger).
    default property alias extraControls: dock.extra
    signal notesPanelRequested()
    signal detailsRequested()
    signal entitiesRequested()
    signal createRequested()

    readonly property real buttonSize: compact || touch ? 32 : 36
    implicitHeight: compact || touch ? 32 : 40
    height: implicitHeight

    Row {
        anchors.left: parent.left
        anchors.leftMargin: chrome.touch ? -8 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: chrome.compact || chrome.touch ? 8 : 12
        ChromeButton {
            objectName: "notesListButton"
            iconName: "menu"
            tooltip: "Список заметок"
            onActivated: chrome.notesPanelRequested()
        }
        ChromeButton {
            objectName: "detailsButton"
            iconName: "more"
            tooltip: "Детали заметки"
            onActivated: chrome.detailsRequested()
        }
        ChromeButton {
            objectName: "entitiesButton"
            iconName: "tag"
            tooltip: "Сущности заметки"
            onActivated: chrome.entitiesRequested()
        }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: chrome.compact || chrome.touch ? 8 : 12
        EditorDock {
            id: dock
            objectName: "chromeEditorControls"
            visible: !chrome.touch && chrome.controller !== null
            anchors.verticalCenter: parent.verticalCenter
            controller: chrome.controller
            look: chrome.compact ? "surface" : "floating"
            markerPlacement: "below"
            onCreateNote: chrome.createRequested()
        }
        MoodTrigger {
            anchors.verticalCenter: parent.verticalCenter
            workspace: chrome.workspace
            compact: chrome.compact
            touchLayout: chrome.touch
        }
        SaveStatusDot {
            anchors.verticalCenter: parent.verticalCenter
            workspace: chrome.workspace
        }
    }

    component ChromeButton: EditorButton {
        size: "icon"
        width: chrome.buttonSize
        height: chrome.buttonSize
        radius: width / 2
    }
}
