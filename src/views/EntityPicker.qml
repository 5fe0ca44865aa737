import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services
import Kiv.Views.Elements

// The sheet that links an existing or a new entity to the open note. Made while open (its text
// lives only that long); it asks to close with closeRequested().
ModalSheet {
    id: sheet
    objectName: "entityPicker"
    required property NotesWorkspace workspace
    /// Called after a submission linked an entity (the sheet then asks to close).
    signal linked(var entity)

    open: true
    title: "Сущность для заметки"
    desktopAlign: "bottom-until-sm"

    function submit() {
        if (!picker.canSubmit) return
        const entity = picker.submit()
        if (entity) {
            sheet.linked(entity)
            sheet.closeRequested()
        }
    }

    EntityPickerController {
        id: picker
        workspace: sheet.workspace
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
                text: "Сущность для заметки"
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: 18
                font.weight: Font.ExtraBold
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Найдите существующую сущность или сразу создайте новую."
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
        spacing: 12

        TextField {
            id: queryField
            objectName: "entityQuery"
            width: parent.width - 40
            placeholderText: "Например: Гарри Поттер, KIV, Анна"
            Accessible.name: "Сущность"
            text: picker.query
            onTextEdited: picker.query = text
            Keys.onReturnPressed: sheet.submit()
            Keys.onEnterPressed: sheet.submit()
            focus: true
            // Qt.callLater is a JavaScript function, which the 6.4 linter takes for a property of unknown kind.
            Component.onCompleted: Qt.callLater(() => forceActiveFocus())  // qmllint disable type
        }
        Row {
            spacing: 6
            Rectangle {
                width: enterKey.implicitWidth + 10
                height: 20
                radius: 4
                color: Theme.surface2
                border.color: Theme.borderDim
                Text {
                    id: enterKey
                    anchors.centerIn: parent
                    text: "Enter"
                    color: Theme.ink
                    font.family: Theme.fontMono
                    font.pixelSize: 11
                }
            }
            Text {
                anchors.verticalCenter: parent.verticalCenter
                text: "добавит выбранную сущность или создаст новую."
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 12
            }
        }

        // Already in the note.
        Rectangle {
            visible: picker.noteEntities.count > 0
            width: parent.width - 40
            height: visible ? inNote.implicitHeight + 20 : 0
            radius: Theme.radiusMd
            color: Theme.surface2
            Column {
                id: inNote
                x: 10; y: 10
                width: parent.width - 20
                spacing: 6
                Text {
                    text: "Уже в заметке · " + picker.noteEntities.count
                    color: Theme.inkStrong
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Здесь можно быстро убрать лишние привязки."
                    color: Theme.inkSoft
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: picker.noteEntities
                        // qmllint disable unqualified
                        delegate: Rectangle {
                            id: noteChip
                            required property string name
                            required property string emoji
                            required property string entityId
                            height: 28
                            width: chipRow.implicitWidth + 16
                            radius: 14
                            color: Theme.paper
                            border.color: Theme.borderDim
                            Row {
                                id: chipRow
                                x: 8
                                anchors.verticalCenter: parent.verticalCenter
                                spacing: 4
                                Text { text: noteChip.emoji + " " + noteChip.name; color: Theme.ink; font.pixelSize: 13; anchors.verticalCenter: parent.verticalCenter }
                                ToolButton {
                                    width: 20; height: 20
                                    text: "✕"
                                    font.pixelSize: 10
                                    Accessible.name: "Убрать сущность " + noteChip.name
                                    ToolTip.text: "Убрать"
                                    ToolTip.visible: hovered
                                    onClicked: picker.removeEntity(noteChip.entityId)
                                }
                            }
                        }
                        // qmllint enable unqualified
                    }
                }
            }
        }

        // Suggestions.
        Column {
            visible: picker.suggestions.count > 0
            width: parent.width - 40
            spacing: 4
            Text {
                text: "Подходящие сущности"
                color: Theme.inkStrong
                font.family: Theme.fontSans
                font.pixelSize: 13
                font.weight: Font.Bold
            }
            ListView {
                id: suggestionList
                width: parent.width
                height: Math.min(contentHeight, sheet.touchLayout ? contentHeight : 224)
                clip: true
                interactive: contentHeight > height
                model: picker.suggestions
                // qmllint disable unqualified
                delegate: ItemDelegate {
                    required property int index
                    required property string name
                    required property string emoji
                    required property string label
                    required property int noteCount
                    required property bool selected
                    objectName: "entitySuggestion"
                    width: suggestionList.width
                    height: 36
                    highlighted: selected
                    text: emoji + "  " + name + "   " + label + (noteCount > 0 ? " · " + noteCount : "") + (selected ? "  ✓" : "")
                    Accessible.name: name
                    onClicked: picker.select(index)
                }
                // qmllint enable unqualified
            }
        }

        // A new entity.
        Rectangle {
            visible: picker.showCreate
            width: parent.width - 40
            height: visible ? create.implicitHeight + 20 : 0
            radius: Theme.radiusMd
            color: Theme.accentSoft
            Column {
                id: create
                x: 10; y: 10
                width: parent.width - 20
                spacing: 6
                Row {
                    spacing: 8
                    Text {
                        objectName: "entityCreateTitle"
                        text: picker.createTitle
                        color: Theme.inkStrong
                        font.family: Theme.fontSans
                        font.pixelSize: 14
                        font.weight: Font.Bold
                    }
                    StatusBadge { text: "Новая"; variant: "blue" }
                }
                Text {
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Сущность сразу добавится к текущей заметке и появится в фильтрах."
                    color: Theme.inkSoft
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                }
                Text {
                    visible: picker.categories.count === 0
                    width: parent.width
                    wrapMode: Text.WordWrap
                    text: "Категории загрузятся после подключения к хранилищу."
                    color: Theme.inkSoft
                    font.family: Theme.fontSans
                    font.pixelSize: 12
                }
                Flow {
                    width: parent.width
                    spacing: 6
                    Repeater {
                        model: picker.categories
                        // qmllint disable unqualified
                        delegate: Button {
                            required property string entityId
                            required property string name
                            required property string emoji
                            required property bool selected
                            objectName: "entityCategory"
                            text: emoji + " " + name
                            checked: selected
                            Accessible.name: name
                            onClicked: picker.chooseCategory(entityId)
                        }
                        // qmllint enable unqualified
                    }
                }
            }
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
                objectName: "entitySubmit"
                text: picker.submitText
                highlighted: true
                enabled: picker.canSubmit
                Accessible.name: text
                onClicked: sheet.submit()
            }
        }
    }
    // qmllint enable unqualified
}
