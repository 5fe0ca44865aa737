import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services
import Kiv.Views.Elements

// The sheet that creates a category. Made while open; it asks to close with closeRequested()
// once the category exists, and stays open with the error when the service refused it.
ModalSheet {
    id: sheet
    objectName: "newCategoryDialog"
    required property NotesWorkspace workspace
    signal created(var category)

    open: true
    title: "Новая категория"
    desktopAlign: "bottom-until-sm"

    NewCategoryForm {
        id: form
        workspace: sheet.workspace
        onCreated: (category) => {
            sheet.created(category)
            sheet.closeRequested()
        }
    }

    // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
    // list's header or footer, so the components marked below use this file's ids unbound,
    // which qmllint 6.4 reports as unqualified.
    // qmllint disable unqualified
    header: Item {
        implicitHeight: headerColumn.implicitHeight + 24
        Column {
            id: headerColumn
            x: 20; y: 18
            width: parent.width - 40 - closeButton.width
            spacing: 4
            Text {
                text: "Новая категория"
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: 18
                font.weight: Font.ExtraBold
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Категория появится в сайдбаре и будет привязана к вашему аккаунту."
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 13
            }
        }
        RoundButton {
            id: closeButton
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 12
            flat: true
            text: "✕"
            Accessible.name: "Закрыть"
            ToolTip.text: "Закрыть"
            ToolTip.visible: hovered
            onClicked: sheet.closeRequested()
        }
    }
    // qmllint enable unqualified

    Column {
        width: parent.width
        padding: 20
        topPadding: 4
        spacing: 8
        Label {
            text: "Название"
            color: Theme.ink
            font.family: Theme.fontSans
            font.pixelSize: 13
        }
        TextField {
            objectName: "categoryName"
            width: parent.width - 40
            placeholderText: "Например, Места"
            Accessible.name: "Название"
            text: form.name
            onTextEdited: form.name = text
            Keys.onReturnPressed: form.submit()
            Keys.onEnterPressed: form.submit()
            focus: true
            // Qt.callLater is a JavaScript function, which the 6.4 linter takes for a property of unknown kind.
            Component.onCompleted: Qt.callLater(() => forceActiveFocus())  // qmllint disable type
        }
        Text {
            objectName: "categoryError"
            visible: form.error !== ""
            width: parent.width - 40
            wrapMode: Text.WordWrap
            text: form.error
            color: "#b4233c"
            font.family: Theme.fontSans
            font.pixelSize: 12
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }

    // qmllint disable unqualified
    footer: Item {
        implicitHeight: 64
        Row {
            anchors.right: parent.right
            anchors.rightMargin: 20
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Button {
                text: "Отмена"
                Accessible.name: text
                onClicked: sheet.closeRequested()
            }
            Button {
                objectName: "categorySubmit"
                text: form.submitText
                highlighted: true
                enabled: form.canSubmit
                Accessible.name: text
                onClicked: form.submit()
            }
        }
    }
    // qmllint enable unqualified
}
