import QtQuick
import Kiv.Theme
import Kiv.Editor
import Kiv.Views.Elements

// A modal yes-or-no question on the window's shared sheet: Escape or a press on the backdrop
// answers no, Enter answers yes.
ModalSheet {
    id: sheet

    property string question: ""
    property var onYes: null

    function ask(text, yes) {
        question = text
        onYes = yes
        open = true
    }
    function answer(yes) {
        const action = yes ? sheet.onYes : null
        sheet.onYes = null
        sheet.open = false
        if (action) action()
    }

    title: question
    onCloseRequested: answer(false)

    Column {
        width: parent.width
        padding: 22
        spacing: 18
        focus: true

        Keys.onReturnPressed: sheet.answer(true)
        Keys.onEnterPressed: sheet.answer(true)

        Text {
            objectName: "confirmQuestion"
            width: parent.width - parent.padding * 2
            wrapMode: Text.WordWrap
            text: sheet.question
            color: Theme.inkStrong
            font.family: Theme.fontSans
            font.pixelSize: 15
        }
        Row {
            anchors.right: parent.right
            anchors.rightMargin: parent.padding
            spacing: 10
            EditorButton {
                objectName: "confirmNo"
                text: "Отмена"
                look: "outline"
                onActivated: sheet.answer(false)
            }
            EditorButton {
                objectName: "confirmYes"
                text: "Да"
                look: "solid"
                onActivated: sheet.answer(true)
            }
        }
    }
}
