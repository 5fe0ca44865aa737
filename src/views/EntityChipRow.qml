import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// A note's entities: the first two as chips that toggle the list's filter, then "+N" with the
// rest in a popover above it on hover or keyboard focus.
Row {
    id: row
    required property var entities
    required property NotesWorkspaceController controller
    readonly property var marks: ({ book: "📚", project: "🚀", person: "👤", note: "📝", other: "🟡" })
    readonly property var labels: ({ book: "Книга", project: "Проект", person: "Человек", note: "Заметка", other: "Другое" })
    readonly property var hidden: entities.slice(2)
    // Re-read when the filter changes.
    readonly property bool filtered: controller.activeEntityFilter != null

    spacing: 6
    visible: entities.length > 0

    // A count, not the entities: a card reused for another note keeps its chips while the
    // count stays the same.
    Repeater {
        model: Math.min(2, row.entities.length)
        // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
        // list's header or footer, so the components marked below use this file's ids unbound,
        // which qmllint 6.4 reports as unqualified.
        // qmllint disable unqualified
        delegate: AbstractButton {
            id: chip
            required property int index
            readonly property var modelData: row.entities[index]
            readonly property bool isFilter: row.filtered && row.controller.isEntityFilterActive(modelData)
            height: 24
            width: Math.min(168, implicitContentWidth + 18)
            Accessible.name: modelData.name
            Accessible.role: Accessible.Button
            onClicked: row.controller.handleToggleEntityFilter(modelData)
            background: Rectangle {
                radius: 12
                color: chip.isFilter ? Theme.inkStrong : Theme.alpha(Theme.accentRgb, 0.1)
            }
            contentItem: Text {
                text: (row.marks[chip.modelData.type] ?? "🟡") + " " + chip.modelData.name
                elide: Text.ElideRight
                leftPadding: 9; rightPadding: 9
                verticalAlignment: Text.AlignVCenter
                color: chip.isFilter ? Theme.paper : Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 11
                font.weight: Font.DemiBold
            }
        }
        // qmllint enable unqualified
    }

    AbstractButton {
        id: more
        objectName: "hiddenEntities"
        visible: row.hidden.length > 0
        height: 24
        width: implicitContentWidth + 16
        Accessible.name: "Скрытые сущности: " + row.hidden.map(e => e.name).join(", ")
        background: Rectangle { radius: 12; color: Theme.alpha(Theme.accentRgb, 0.1) }
        contentItem: Text {
            text: "+" + row.hidden.length
            leftPadding: 8; rightPadding: 8
            verticalAlignment: Text.AlignVCenter
            color: Theme.ink
            font.family: Theme.fontSans
            font.pixelSize: 11
            font.weight: Font.Bold
        }
        HoverHandler { id: moreHover }
        readonly property bool showing: moreHover.hovered || activeFocus
                                        || popover.hovered

        // Made while shown only.
        Loader {
            id: popover
            active: more.showing
            // Whether the pointer is over the popover; it is made while shown, so it is only
            // unmade once the pointer has left it.
            property bool hovered: false
            // qmllint disable unqualified
            sourceComponent: Popup {
                parent: more
                visible: true
                width: 288
                y: -height - 6
                padding: 8
                closePolicy: Popup.NoAutoClose
                background: Rectangle { radius: 10; color: Theme.paper; border.color: Theme.borderDim }
                contentItem: Column {
                    spacing: 2
                    HoverHandler { onHoveredChanged: popover.hovered = hovered }
                    Text {
                        text: "Ещё сущности · " + row.hidden.length
                        color: Theme.inkSoft
                        font.family: Theme.fontSans
                        font.pixelSize: 11
                        font.weight: Font.Bold
                    }
                    Repeater {
                        model: row.hidden
                        delegate: ItemDelegate {
                            required property var modelData
                            width: 272
                            text: (row.marks[modelData.type] ?? "🟡") + " " + modelData.name + " · "
                                  + (row.labels[modelData.type] ?? "Другое")
                                  + (row.filtered && row.controller.isEntityFilterActive(modelData) ? "  ✓" : "")
                            Accessible.name: modelData.name
                            font.pixelSize: 12
                            onClicked: row.controller.handleToggleEntityFilter(modelData)
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }
    }
}
