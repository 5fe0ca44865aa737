import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// The notes tab of the drawer: group mode and search on top, the filter pill, the draft, then
// the grouped notes with endless scrolling. The rows and every rule behind them are the
// NoteListController's; this file only lays them out.
Item {
    id: panel
    objectName: "noteListPanel"
    required property NotesWorkspaceController controller
    required property NoteListController list
    signal menuRequested(string noteId, string label, point scenePos)

    readonly property var draft: controller.draftNote
    readonly property bool touch: Services.layout.touchLayout

    Column {
        id: top
        width: parent.width
        spacing: 8

        Row {
            width: parent.width
            spacing: 8
            Button {
                id: modeButton
                objectName: "groupModeButton"
                text: panel.list.groupModeLabel + "  ▾"
                Accessible.name: "Группировка: " + panel.list.groupModeLabel
                onClicked: modeMenu.opened ? modeMenu.close() : modeMenu.open()
                Popup {
                    id: modeMenu
                    y: modeButton.height + 4
                    padding: 4
                    closePolicy: Popup.CloseOnPressOutside
                    onOpened: EscapeStack.push(modeMenu)
                    onClosed: { EscapeStack.remove(modeMenu); modeButton.forceActiveFocus() }
                    Connections {
                        target: EscapeStack
                        function onCloseRequested(layer) { if (layer === modeMenu) modeMenu.close() }
                    }
                    background: Rectangle { radius: 10; color: Theme.paper; border.color: Theme.borderDim }
                    contentItem: Column {
                        Repeater {
                            model: [NoteListController.Day, NoteListController.Week, NoteListController.Month]
                            // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
                            // list's header or footer, so the components marked below use this file's ids unbound,
                            // which qmllint 6.4 reports as unqualified.
                            // qmllint disable unqualified
                            delegate: ItemDelegate {
                                required property int modelData
                                objectName: "groupMode-" + modelData
                                width: 140
                                text: panel.list.groupModeName(modelData)
                                highlighted: panel.list.groupMode === modelData
                                Accessible.name: text
                                onClicked: { panel.list.groupMode = modelData; modeMenu.close() }
                            }
                            // qmllint enable unqualified
                        }
                    }
                }
            }
            TextField {
                id: search
                objectName: "noteSearch"
                width: parent.width - modeButton.width - 8
                placeholderText: "Поиск"
                leftPadding: 28
                Accessible.name: "Поиск"
                text: panel.list.searchText
                onTextEdited: panel.list.searchText = text
                Text {
                    x: 9
                    anchors.verticalCenter: parent.verticalCenter
                    text: "⌕"
                    color: Theme.inkSoft
                    font.pixelSize: 15
                    Accessible.ignored: true
                }
            }
        }

        Rectangle {
            objectName: "entityFilterPill"
            visible: panel.controller.activeEntityFilter != null
            width: parent.width
            height: 34
            radius: 17
            color: Theme.alpha(Theme.accentRgb, 0.1)
            Text {
                x: 12
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - reset.width - 24
                elide: Text.ElideRight
                text: panel.controller.activeEntityFilter?.name ?? ""
                color: Theme.inkStrong
                font.family: Theme.fontSans
                font.pixelSize: 12
                font.weight: Font.Bold
            }
            Button {
                id: reset
                anchors.right: parent.right
                anchors.rightMargin: 4
                anchors.verticalCenter: parent.verticalCenter
                flat: true
                text: "Сбросить"
                Accessible.name: text
                onClicked: panel.controller.clearEntityFilter()
            }
        }
    }

    ListView {
        id: view
        objectName: "noteList"
        anchors.top: top.bottom
        anchors.topMargin: 10
        width: parent.width
        anchors.bottom: parent.bottom
        clip: true
        spacing: 6
        reuseItems: true
        cacheBuffer: 400
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { policy: ScrollBar.AlwaysOff }
        model: panel.list.model
        Accessible.role: Accessible.List
        Accessible.name: "Заметки"

        // qmllint disable unqualified
        header: Column {
            width: view.width
            bottomPadding: 6
            spacing: 6
            Text {
                visible: panel.list.draftShown
                text: "Сейчас"
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 12
                font.weight: Font.Bold
            }
            SwipeToDelete {
                visible: panel.list.draftShown
                width: parent.width
                list: panel.list
                noteId: panel.draft ? (panel.draft.id ?? "") : ""
                deleteLabel: "Удалить черновик"
                deleteEnabled: panel.controller.workspace.deletingNoteId === ""
                onDeleteRequested: panel.controller.handleDeleteNoteFromSidebar(noteId)
                DraftCard {
                    width: parent.width
                    controller: panel.controller
                    list: panel.list
                    draft: panel.draft
                    hint: panel.list.draftHint
                    onMenuRequested: (id, pos) => panel.menuRequested(id, "Удалить черновик", pos)
                }
            }
            // Made while the list loads only: the placeholders' textures go with them.
            Loader {
                active: panel.list.showSkeleton
                visible: active
                width: parent.width
                sourceComponent: Column {
                    objectName: "noteListSkeleton"
                    spacing: 8
                    Repeater {
                        model: 6
                        delegate: Skeleton { width: view.width; height: 92; radius: 14 }
                    }
                }
            }
            Rectangle {
                objectName: "noteListEmpty"
                visible: panel.list.emptyText !== ""
                width: parent.width
                height: emptyText.implicitHeight + 28
                radius: 14
                color: Theme.alpha(Theme.paper, 0.82)
                border.color: Theme.borderDim
                Text {
                    id: emptyText
                    x: 14; y: 14
                    width: parent.width - 28
                    wrapMode: Text.WordWrap
                    text: panel.list.emptyText
                    color: Theme.ink
                    font.family: Theme.fontSans
                    font.pixelSize: 13
                }
            }
        }
        // qmllint enable unqualified

        // qmllint disable unqualified
        delegate: Loader {
            id: row
            required property int kind
            required property string key
            required property string title
            required property string subtitle
            required property string summary
            required property string noteId
            required property string preview
            required property string time
            required property var entities
            required property real moodValue
            width: view.width
            sourceComponent: kind === NoteListModel.Note ? noteCard
                           : kind === NoteListModel.MonthHeading ? monthHeading : groupHeader

            Component {
                id: noteCard
                SwipeToDelete {
                    list: panel.list
                    noteId: row.noteId
                    deleteLabel: "Удалить заметку"
                    deleteEnabled: panel.controller.workspace.deletingNoteId === ""
                    onDeleteRequested: panel.controller.handleDeleteNoteFromSidebar(row.noteId)
                    NoteCard {
                        width: parent.width
                        controller: panel.controller
                        list: panel.list
                        noteId: row.noteId
                        title: row.title
                        preview: row.preview
                        time: row.time
                        entities: row.entities
                        moodValue: row.moodValue
                        onMenuRequested: (id, pos) => panel.menuRequested(id, "Удалить заметку", pos)
                    }
                }
            }
            Component {
                id: monthHeading
                Text {
                    topPadding: 10
                    text: row.title
                    color: Theme.inkStrong
                    font.family: Theme.fontDisplay
                    font.pixelSize: 16
                    font.weight: Font.ExtraBold
                    Accessible.role: Accessible.Heading
                    Accessible.name: text
                }
            }
            Component {
                id: groupHeader
                Item {
                    implicitHeight: headerColumn.implicitHeight + 8
                    Accessible.role: Accessible.Heading
                    Accessible.name: row.title
                    Column {
                        id: headerColumn
                        y: 6
                        width: parent.width
                        Row {
                            spacing: 6
                            Text {
                                text: row.title
                                color: Theme.inkStrong
                                font.family: Theme.fontSans
                                font.pixelSize: 13
                                font.weight: Font.ExtraBold
                            }
                            Text {
                                visible: row.subtitle !== ""
                                text: row.subtitle
                                color: Theme.inkSoft
                                font.family: Theme.fontSans
                                font.pixelSize: 12
                            }
                            Text { text: "›"; color: Theme.inkSoft; font.pixelSize: 13 }
                        }
                        Text {
                            visible: row.summary !== ""
                            text: row.summary
                            color: Theme.ink
                            font.family: Theme.fontSans
                            font.pixelSize: 11
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified

        // The load-more sentinel: asks for the next page once it comes within 120 px of view.
        // qmllint disable unqualified
        footer: Item {
            id: sentinel
            objectName: "loadMoreSentinel"
            width: view.width
            height: panel.list.hasMore ? 32 : 0
            visible: panel.list.hasMore
            Text {
                anchors.centerIn: parent
                visible: panel.list.loadingMore
                text: "Загрузка…"
                color: Theme.inkSoft
                font.pixelSize: 12
            }
        }
        // qmllint enable unqualified
        function checkSentinel() {
            if (panel.list.hasMore && !panel.list.loadingMore
                    && contentY + height + 120 >= contentHeight + originY)
                panel.list.fetchMore()
        }
        onContentYChanged: checkSentinel()
        onContentHeightChanged: checkSentinel()
        onHeightChanged: checkSentinel()
        Connections {
            target: panel.list
            function onStateChanged() { view.checkSentinel() }
        }
    }
}
