import QtQuick
import QtQuick.Dialogs
import Kiv.Theme
import Kiv.Editor

// The export buttons "MD" and "JSON": each opens the platform's save dialog with the note's
// file name (its id made safe, or "note") and writes the Markdown or the source JSON there.
// Shown only when the editor can export. A failed write shows its reason beside the buttons.
Row {
    id: root

    property EditorController controller
    /// The reason the last export failed ("" after a success).
    property string error: ""

    visible: !!controller && controller.hasExport
    spacing: 2

    function _start(format) {
        dialog.format = format
        dialog.selectedFile = dialog.currentFolder + "/" + root.controller.exportFileName(format)
        dialog.open()
    }

    EditorButton {
        size: "small"
        text: "MD"
        tooltip: "Export as Markdown"
        onActivated: root._start("markdown")
    }
    EditorButton {
        size: "small"
        text: "JSON"
        tooltip: "Export source JSON"
        onActivated: root._start("json")
    }
    Text {
        visible: root.error !== ""
        anchors.verticalCenter: parent.verticalCenter
        text: root.error
        color: Theme.tones.red700
        font.family: Theme.fontSans
        font.pixelSize: 11
    }

    FileDialog {
        id: dialog
        property string format: "markdown"
        fileMode: FileDialog.SaveFile
        nameFilters: format === "markdown" ? ["Markdown (*.md)"] : ["JSON (*.json)"]
        onAccepted: root.error = root.controller.saveExport(format, selectedFile)
    }
}
