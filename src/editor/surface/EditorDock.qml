import QtQuick
import Kiv.Theme
import Kiv.Editor

// The editor's controls as the page puts them in its chrome (pointer layout): "+" (new note),
// the formatting button, the marker and whatever the page adds after them (the mood control).
// Looks: "surface" (32 px, 6 px gaps, inside the work area) or "floating" (40 px, 8 px gaps).
Row {
    id: root

    property EditorController controller
    property string look: "surface"
    /// Where the marker's swatches open: "below" in the page's chrome.
    property string markerPlacement: "below"
    /// Extra controls after the marker.
    default property alias extra: extraHolder.data

    /// "+" was pressed.
    signal createNote()

    spacing: look === "floating" ? 8 : 6

    EditorButton {
        size: "icon"
        width: root.look === "floating" ? 40 : 32
        height: width
        radius: width / 2
        text: "+"
        accessibleName: "Новая заметка"
        tooltip: "Новая заметка"
        onActivated: root.createNote()
    }
    FormattingButton {
        controller: root.controller
        look: root.look
    }
    MarkerButton {
        controller: root.controller
        look: root.look
        placement: root.markerPlacement
    }
    Row {
        id: extraHolder
        spacing: root.spacing
    }
}
