import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The entities tab of the left drawer: search, the filter pill, "Связь" and "Категория", then the
// books, the open note's entities and the catalogue (all rows come from the panel controller).
Item {
    // Not "panel": the sheets made below have a property of that name, which the tools take for it.
    id: entitiesPanel
    objectName: "entitiesPanel"
    required property NotesWorkspaceController controller
    property bool touchLayout: false

    property bool pickerOpen: false
    property bool categoryOpen: false

    EntitiesPanelController {
        id: entities
        controller: entitiesPanel.controller
    }

    ListView {
        id: list
        anchors.fill: parent
        clip: true
        spacing: 4
        model: entities.rows
        // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
        // list's header or footer, so the components marked below use this file's ids unbound,
        // which qmllint 6.4 reports as unqualified.
        // qmllint disable unqualified
        header: Column {
            width: list.width
            spacing: 8
            bottomPadding: 8
            Row {
                spacing: 8
                width: parent.width
                Rectangle {
                    width: pill.implicitWidth + 20
                    height: 32
                    radius: 16
                    color: Theme.surface2
                    Text {
                        id: pill
                        anchors.centerIn: parent
                        text: "Категории ⌄"
                        color: Theme.ink
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                    }
                    Accessible.role: Accessible.StaticText
                    Accessible.name: "Категории"
                }
                TextField {
                    objectName: "entitiesSearch"
                    width: parent.width - x
                    placeholderText: "Поиск"
                    Accessible.name: "Поиск"
                    text: entities.search
                    onTextEdited: entities.search = text
                }
            }
            Row {
                visible: entities.filterName !== ""
                spacing: 8
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: entities.filterName
                    color: Theme.accent
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    font.weight: Font.Bold
                }
                Button {
                    text: "Сбросить"
                    flat: true
                    Accessible.name: text
                    onClicked: entities.clearFilter()
                }
            }
            Row {
                spacing: 8
                Button {
                    objectName: "entitiesLink"
                    text: "+ Связь"
                    Accessible.name: "Связь"
                    onClicked: entitiesPanel.pickerOpen = true
                }
                Button {
                    objectName: "entitiesNewCategory"
                    text: "☰ Категория"
                    Accessible.name: "Категория"
                    onClicked: entitiesPanel.categoryOpen = true
                }
            }
        }
        delegate: Loader {
            id: row
            required property string kind
            required property string name
            required property string emoji
            required property string label
            required property string subtitle
            required property string meta
            required property int count
            required property bool canAdd
            required property bool canRemove
            required property bool filterActive
            required property string entityId
            required property var entity
            width: list.width
            sourceComponent: kind === "entity" ? cardRow : kind === "empty" ? emptyRow : headingRow

            Component {
                id: cardRow
                EntityCard {
                    name: row.name
                    emoji: row.emoji
                    meta: row.meta
                    active: row.filterActive
                    canAdd: row.canAdd
                    canRemove: row.canRemove
                    onActivated: entities.filterBy(row.entity)
                    onAddRequested: entities.add(row.entity)
                    onRemoveRequested: entities.remove(row.entityId)
                }
            }
            Component {
                id: headingRow
                Item {
                    implicitHeight: headingColumn.implicitHeight + (row.kind === "section" ? 14 : 6)
                    Column {
                        id: headingColumn
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 2
                        width: parent.width - countText.width - 8
                        Text {
                            text: row.label
                            color: row.kind === "section" ? Theme.inkStrong : Theme.inkSoft
                            font.family: row.kind === "section" ? Theme.fontDisplay : Theme.fontSans
                            font.pixelSize: row.kind === "section" ? 15 : 12
                            font.weight: Font.Bold
                            Accessible.role: Accessible.Heading
                            Accessible.name: text
                        }
                        Text {
                            visible: row.subtitle !== ""
                            text: row.subtitle
                            color: Theme.inkSoft
                            font.family: Theme.fontSans
                            font.pixelSize: 12
                        }
                    }
                    Text {
                        id: countText
                        anchors.right: parent.right
                        anchors.bottom: parent.bottom
                        anchors.bottomMargin: 2
                        visible: row.count >= 0
                        text: row.count
                        color: Theme.inkSoft
                        font.family: Theme.fontSans
                        font.pixelSize: 12
                    }
                }
            }
            Component {
                id: emptyRow
                Text {
                    text: row.label
                    wrapMode: Text.WordWrap
                    color: Theme.inkSoft
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                    topPadding: 4
                    bottomPadding: 4
                }
            }
        }
        // qmllint enable unqualified
    }

    // Qt 6.4 cannot make a bound component from a Loader, so the sheets below use this file's
    // ids unbound, which qmllint 6.4 reports as unqualified.
    // qmllint disable unqualified
    Loader {
        active: entitiesPanel.pickerOpen && entitiesPanel.controller.workspace !== null
        sourceComponent: EntityPicker {
            workspace: entitiesPanel.controller.workspace
            touchLayout: entitiesPanel.touchLayout
            onCloseRequested: entitiesPanel.pickerOpen = false
        }
    }
    Loader {
        active: entitiesPanel.categoryOpen && entitiesPanel.controller.workspace !== null
        sourceComponent: NewCategoryDialog {
            workspace: entitiesPanel.controller.workspace
            touchLayout: entitiesPanel.touchLayout
            onCloseRequested: entitiesPanel.categoryOpen = false
        }
    }
    // qmllint enable unqualified
}
