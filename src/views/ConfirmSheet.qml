import QtQuick
import QtQuick.Controls
import Kiv.Theme

// A modal yes-or-no question.
Popup {
    id: sheet
    parent: Overlay.overlay
    anchors.centerIn: parent
    modal: true
    padding: 22
    width: Math.min(420, (parent ? parent.width : 420) - 32)

    property string question: ""
    property var onYes: null

    function ask(text, yes) {
        question = text
        onYes = yes
        open()
    }

    Overlay.modal: Rectangle { color: Theme.alpha(Theme.scrimRgb, 0.2) }
    background: Rectangle { radius: Theme.radiusPanel; color: Theme.paper; border.color: Theme.borderDim }

    contentItem: Column {
        spacing: 18
        Text {
            objectName: "confirmQuestion"
            width: parent.width
            wrapMode: Text.WordWrap
            text: sheet.question
            color: Theme.inkStrong
            font.family: Theme.fontSans
            font.pixelSize: 15
        }
        Row {
            anchors.right: parent.right
            spacing: 10
            Button {
                objectName: "confirmNo"
                text: "Отмена"
                Accessible.name: text
                onClicked: sheet.close()
            }
            Button {
                objectName: "confirmYes"
                text: "Да"
                Accessible.name: text
                highlighted: true
                onClicked: {
                    const yes = sheet.onYes
                    sheet.close()
                    if (yes) yes()
                }
            }
        }
    }
}
