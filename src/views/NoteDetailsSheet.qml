pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor
import Kiv.Services
import Kiv.Views.Elements

// "Детали": the note's entities and date, its counts, the notes it links to, and the AI
// insights that opening the sheet asked for. Everything shown comes from the insights
// controller; the sheet only lays it out and passes the presses on.
ModalSheet {
    id: sheet
    objectName: "noteDetailsSheet"
    required property NoteInsights insights
    required property NotesWorkspace workspace
    signal entitiesRequested()
    signal navigateRequested(string noteId)
    signal deleteRequested(string noteId)

    open: insights.detailsOpen
    title: "Детали"
    desktopAlign: "bottom-until-sm"
    desktopMaxWidth: "lg"
    touchLayout: Services.layout.touchLayout
    panelMinHeight: touchLayout && Window.window ? Window.window.height * 0.66 : 0
    panelMaxHeight: !touchLayout && Window.window ? Window.window.height * 0.78 : 0
    onCloseRequested: insights.closeDetails()

    Flickable {
        id: scroller
        width: parent.width
        height: Math.min(content.implicitHeight,
                         (sheet.panelMaxHeight > 0 ? sheet.panelMaxHeight
                                                   : (Window.window ? Window.window.height * 0.9 : 600)) - 8)
        contentHeight: content.implicitHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds

        Column {
            id: content
            width: scroller.width
            padding: 20
            spacing: 14
            readonly property real inner: width - 40

            // Heading and close.
            Item {
                width: content.inner
                height: 32
                Text {
                    anchors.verticalCenter: parent.verticalCenter
                    text: "Детали"
                    color: Theme.inkStrong
                    font.family: Theme.fontDisplay
                    font.pixelSize: 20
                    font.weight: Font.Bold
                }
                RoundButton {
                    objectName: "detailsClose"
                    anchors.right: parent.right
                    width: 32; height: 32
                    flat: true
                    text: "×"
                    Accessible.name: "Закрыть"
                    ToolTip.text: "Закрыть"
                    ToolTip.visible: hovered
                    onClicked: sheet.insights.closeDetails()
                }
            }

            // Entities and date.
            Rectangle {
                width: content.inner
                height: facts.implicitHeight
                radius: 12
                color: Theme.surface2
                border.width: 1
                border.color: Theme.borderDim
                Column {
                    id: facts
                    width: parent.width
                    ItemDelegate {
                        objectName: "detailsEntitiesRow"
                        width: parent.width
                        Accessible.name: "Сущности: " + sheet.insights.entitiesText
                        onClicked: { sheet.insights.closeDetails(); sheet.entitiesRequested() }
                        contentItem: FactRow { label: "Сущности"; value: sheet.insights.entitiesText + "  ›" }
                    }
                    FactRow {
                        x: 12
                        width: parent.width - 24
                        height: 40
                        label: "Дата"
                        value: sheet.insights.dateText
                    }
                }
            }

            // Entity chips (read only).
            ListView {
                visible: count > 0
                width: content.inner
                height: visible ? 30 : 0
                orientation: ListView.Horizontal
                spacing: 6
                clip: true
                model: sheet.insights.entityChips
                delegate: Rectangle {
                    id: entityChip
                    required property var modelData
                    height: 28
                    width: chipText.implicitWidth + 20
                    radius: 14
                    color: Theme.accentSoft
                    Accessible.role: Accessible.StaticText
                    Accessible.name: modelData.name
                    Text {
                        id: chipText
                        anchors.centerIn: parent
                        text: entityChip.modelData.emoji + " " + entityChip.modelData.name
                        color: Theme.ink
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                    }
                }
            }

            // Counters.
            Grid {
                columns: 4
                width: content.inner
                spacing: 8
                Counter { objectName: "detailsWords"; value: sheet.insights.wordsValue; label: sheet.insights.wordsLabel }
                Counter { value: sheet.insights.charactersValue; label: sheet.insights.charactersLabel }
                Counter { value: sheet.insights.sessionText; label: "длина сессии" }
                Counter { value: sheet.insights.readingText; label: "время чтения" }
            }

            // Notes this one links to.
            Column {
                visible: sheet.insights.linkedNotes.length > 0
                width: content.inner
                spacing: 6
                SectionTitle { text: "Связанные заметки · " + sheet.insights.linkedNotes.length }
                ListView {
                    width: parent.width
                    height: Math.min(contentHeight, 192)
                    clip: true
                    model: sheet.insights.linkedNotes
                    delegate: ItemDelegate {
                        required property var modelData
                        width: ListView.view.width
                        text: "↗  " + modelData.title + "  ›"
                        Accessible.name: "Открыть связанную заметку " + modelData.title
                        onClicked: {
                            sheet.insights.closeDetails()
                            sheet.navigateRequested(modelData.noteId)
                        }
                    }
                }
            }

            // AI status.
            Rectangle {
                objectName: "aiStatusCard"
                visible: sheet.insights.aiInsightsRequested && sheet.insights.statusText !== ""
                width: content.inner
                height: visible ? statusColumn.implicitHeight + 24 : 0
                radius: 12
                color: Theme.surface2
                Column {
                    id: statusColumn
                    x: 12; y: 12
                    width: parent.width - 24
                    spacing: 4
                    SectionTitle { text: "AI-инсайты" }
                    Text {
                        objectName: "aiStatusText"
                        width: parent.width
                        text: sheet.insights.statusText
                        wrapMode: Text.Wrap
                        color: Theme.inkSoft
                        font.family: Theme.fontSans
                        font.pixelSize: 13
                    }
                }
            }

            // The analysis.
            Column {
                id: analysisCard
                objectName: "aiAnalysisCard"
                readonly property var analysis: sheet.insights.analysis
                visible: sheet.insights.aiInsightsRequested && analysis.summary !== undefined
                width: content.inner
                spacing: 8
                SectionTitle { text: "AI-инсайты" }
                Caption { visible: text !== ""; text: analysisCard.analysis.modelLine ?? "" }
                Part {
                    objectName: "aiSummary"
                    heading: "Кратко"
                    body: analysisCard.analysis.summary ?? ""
                }
                Column {
                    visible: (analysisCard.analysis.keywords ?? []).length > 0
                    width: parent.width
                    spacing: 4
                    Caption { text: "Темы" }
                    Flow {
                        width: parent.width
                        spacing: 6
                        Repeater {
                            model: analysisCard.analysis.keywords ?? []
                            delegate: StatusBadge {
                                required property var modelData
                                text: modelData
                                variant: "blue"
                            }
                        }
                    }
                }
                Part {
                    heading: "Вопросы для размышления"
                    body: (analysisCard.analysis.questions ?? []).join("\n")
                }
                Part {
                    heading: "Настроение"
                    body: analysisCard.analysis.moodInsight ?? ""
                }
                Column {
                    visible: (analysisCard.analysis.suggestions ?? []).length > 0
                    width: parent.width
                    spacing: 6
                    Caption { text: "Предложенные связи" }
                    Repeater {
                        model: analysisCard.analysis.suggestions ?? []
                        delegate: Rectangle {
                            id: suggestionCard
                            required property var modelData
                            width: parent.width
                            height: suggestion.implicitHeight + 16
                            radius: 10
                            border.width: 1
                            border.color: Theme.borderDim
                            color: "transparent"
                            Row {
                                id: suggestion
                                x: 8; y: 8
                                width: parent.width - 16
                                spacing: 8
                                Text {
                                    width: parent.width - add.width - hide.width - 16
                                    wrapMode: Text.Wrap
                                    text: suggestionCard.modelData.emoji + " " + suggestionCard.modelData.name + " · " + suggestionCard.modelData.typeLabel
                                          + (suggestionCard.modelData.reason !== "" ? "\n" + suggestionCard.modelData.reason : "")
                                    color: Theme.ink
                                    font.family: Theme.fontSans
                                    font.pixelSize: 13
                                }
                                Button {
                                    id: add
                                    objectName: "suggestionAdd"
                                    text: "Добавить"
                                    flat: true
                                    Accessible.name: text
                                    onClicked: sheet.insights.addSuggestion(suggestionCard.modelData.key)
                                }
                                Button {
                                    id: hide
                                    text: "Скрыть"
                                    flat: true
                                    Accessible.name: text
                                    onClicked: sheet.insights.hideSuggestion(suggestionCard.modelData.key)
                                }
                            }
                        }
                    }
                }
            }

            // Similar notes of the run.
            Column {
                visible: sheet.insights.relatedNotes.length > 0
                width: content.inner
                spacing: 6
                SectionTitle { text: "Похожие заметки · " + sheet.insights.relatedNotes.length }
                Repeater {
                    model: sheet.insights.relatedNotes
                    delegate: Item {
                        id: relatedNote
                        required property var modelData
                        width: parent.width
                        height: related.implicitHeight + 8
                        Column {
                            id: related
                            width: parent.width - open.width - link.width - 16
                            Text {
                                width: parent.width
                                text: relatedNote.modelData.title + " · " + relatedNote.modelData.percent
                                elide: Text.ElideRight
                                color: Theme.inkStrong
                                font.family: Theme.fontSans
                                font.pixelSize: 14
                                font.weight: Font.DemiBold
                            }
                            Text {
                                width: parent.width
                                visible: text !== ""
                                text: relatedNote.modelData.preview
                                wrapMode: Text.Wrap
                                maximumLineCount: 2
                                elide: Text.ElideRight
                                color: Theme.inkSoft
                                font.family: Theme.fontSans
                                font.pixelSize: 12
                            }
                        }
                        RoundButton {
                            id: link
                            objectName: "relatedLink"
                            anchors.right: open.left
                            anchors.rightMargin: 4
                            width: 32; height: 32
                            flat: true
                            contentItem: Item { EditorIcon { anchors.centerIn: parent; name: "link"; size: 16; color: Theme.ink } }
                            Accessible.name: "Связать с заметкой " + relatedNote.modelData.title
                            ToolTip.text: "Связать"
                            ToolTip.visible: hovered
                            onClicked: sheet.insights.linkRelated(relatedNote.modelData.noteId)
                        }
                        RoundButton {
                            id: open
                            anchors.right: parent.right
                            width: 32; height: 32
                            flat: true
                            text: "↗"
                            Accessible.name: "Открыть заметку " + relatedNote.modelData.title
                            ToolTip.text: "Открыть заметку"
                            ToolTip.visible: hovered
                            onClicked: {
                                sheet.insights.closeDetails()
                                sheet.navigateRequested(relatedNote.modelData.noteId)
                            }
                        }
                    }
                }
            }

            // Delete.
            Button {
                objectName: "detailsDelete"
                anchors.horizontalCenter: parent.horizontalCenter
                text: "🗑  " + sheet.insights.deleteText
                enabled: sheet.workspace.deletingNoteId === ""
                flat: true
                Accessible.name: sheet.insights.deleteText
                onClicked: {
                    sheet.insights.closeDetails()
                    sheet.deleteRequested(sheet.workspace.activeNoteId)
                }
            }
        }
    }

    component FactRow: Item {
        property string label
        property string value
        implicitHeight: 40
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: parent.label
            color: Theme.inkSoft
            font.family: Theme.fontSans
            font.pixelSize: 13
        }
        Text {
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            text: parent.value
            color: Theme.inkStrong
            font.family: Theme.fontSans
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
    }

    component Counter: Column {
        property string value
        property string label
        width: parent ? (parent.width - 24) / 4 : 0
        Accessible.role: Accessible.StaticText
        Accessible.name: value + " " + label
        Text {
            width: parent.width
            text: parent.value
            horizontalAlignment: Text.AlignHCenter
            color: Theme.inkStrong
            font.family: Theme.fontDisplay
            font.pixelSize: 18
            font.weight: Font.Bold
        }
        Text {
            width: parent.width
            text: parent.label
            horizontalAlignment: Text.AlignHCenter
            color: Theme.inkSoft
            font.family: Theme.fontSans
            font.pixelSize: 11
        }
    }

    component SectionTitle: Text {
        color: Theme.inkStrong
        font.family: Theme.fontSans
        font.pixelSize: 14
        font.weight: Font.Bold
    }

    component Caption: Text {
        color: Theme.inkSoft
        font.family: Theme.fontSans
        font.pixelSize: 12
        font.weight: Font.DemiBold
    }

    component Part: Column {
        property string heading
        property string body
        visible: body !== ""
        width: parent ? parent.width : 0
        spacing: 2
        Caption { text: parent.heading }
        Text {
            width: parent.width
            text: parent.body
            wrapMode: Text.Wrap
            color: Theme.ink
            font.family: Theme.fontSans
            font.pixelSize: 14
        }
    }
}
