import QtQuick
import Kiv.Theme
import Kiv.Editor

// The "Форматирование" icon button of the editor's chrome: opens the formatting menu 8 px under
// its bottom-left corner (by pointer or keyboard) with the marks, the paragraph and block
// choices and the callouts.
EditorButton {
    id: root

    property EditorController controller
    /// 32 px ("surface") or 40 px ("floating").
    property string look: "surface"
    readonly property alias menu: menu

    size: "icon"
    width: look === "floating" ? 40 : 32
    height: width
    radius: width / 2
    iconName: "format"
    tooltip: "Форматирование"
    active: menu.open
    activeFocusOnTab: true
    Keys.onPressed: (event) => {
        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter || event.key === Qt.Key_Space) {
            root.activated()
            event.accepted = true
        }
    }
    onActivated: {
        if (menu.open) return menu.dismiss()
        const p = root.mapToItem(null, 0, root.height + 8)
        menu.show(p.x, p.y)
    }

    FormattingMenu {
        id: menu
        controller: root.controller
        formattingLabel: "Начертание"
        blockTypeLabel: "Абзац и блок"
        marks: [
            { type: "bold", label: "Жирный", shortcut: "⌘B" },
            { type: "italic", label: "Курсив", shortcut: "⌘I" },
            { type: "underline", label: "Подчеркнутый", shortcut: "⌘U" },
            { type: "strikethrough", label: "Зачеркнутый", shortcut: "⌘⇧S" },
            { type: "code", label: "Код", shortcut: "⌘E" }
        ]
        blockTypes: [
            { type: "paragraph", label: "Обычный", attrs: {} },
            { type: "heading", label: "H1", attrs: { level: 1 } },
            { type: "heading", label: "H2", attrs: { level: 2 } },
            { type: "heading", label: "H3", attrs: { level: 3 } },
            { type: "blockquote", label: "Цитата", attrs: {} },
            { type: "code", label: "Код", attrs: { language: "plain" } },
            { type: "todo-item", label: "Чек", attrs: { checked: false } },
            { type: "callout", label: "Инфо", attrs: { variant: "info" } },
            { type: "callout", label: "Важно", attrs: { variant: "warning" } },
            { type: "callout", label: "Ошибка", attrs: { variant: "error" } },
            { type: "callout", label: "Совет", attrs: { variant: "tip" } },
            { type: "callout", label: "Заметка", attrs: { variant: "note" } }
        ]
    }
}
