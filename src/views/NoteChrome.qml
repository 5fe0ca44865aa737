import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The button row over the note: the note list, the details, the entities, then on the right the
// editor controls and the save-status dot.
Item {
    id: chrome
    objectName: "noteChrome"
    required property NotesWorkspace workspace
    property bool compact: false
    property bool touch: false
    signal notesPanelRequested()
    signal detailsRequested()
    signal entitiesRequested()
    signal createRequested()

    readonly property real buttonSize: compact ? 32 : 36
    implicitHeight: compact ? 32 : 40
    height: implicitHeight

    Row {
        anchors.left: parent.left
        anchors.leftMargin: chrome.touch ? -8 : 0
        anchors.verticalCenter: parent.verticalCenter
        spacing: chrome.compact ? 8 : 12
        ChromeButton { objectName: "notesListButton"; label: "Список заметок"; glyph: "☰"; onClicked: chrome.notesPanelRequested() }
        ChromeButton { objectName: "detailsButton"; label: "Детали заметки"; glyph: "⋯"; onClicked: chrome.detailsRequested() }
        ChromeButton { objectName: "entitiesButton"; label: "Сущности заметки"; glyph: "⌗"; onClicked: chrome.entitiesRequested() }
    }

    Row {
        anchors.right: parent.right
        anchors.verticalCenter: parent.verticalCenter
        spacing: chrome.compact ? 8 : 12
        ChromeButton {
            visible: !chrome.touch
            objectName: "newNoteButton"
            label: "Новая заметка"
            glyph: "+"
            onClicked: chrome.createRequested()
        }
        SaveStatusDot {
            anchors.verticalCenter: parent.verticalCenter
            workspace: chrome.workspace
        }
    }

    component ChromeButton: RoundButton {
        id: button
        property string label
        property string glyph
        width: chrome.buttonSize
        height: chrome.buttonSize
        text: glyph
        flat: true
        font.pixelSize: 16
        Accessible.name: label
        ToolTip.text: label
        ToolTip.visible: hovered
        ToolTip.delay: 500
    }
}
