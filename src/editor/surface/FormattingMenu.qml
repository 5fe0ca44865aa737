pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor

// The formatting menu: extra actions, then the marks, then the block types, at a point of the
// window and kept 8 px inside it. It is both the surface's right-click menu and the menu of the
// "Форматирование" button. show(x, y) opens it at window coordinates; a press outside it,
// Escape or a choice closes it. Rows act on press, so the text keeps its selection.
Item {
    id: root

    /// The editor it acts on.
    property EditorController controller
    /// Marks offered: [{type, label, shortcut}]; default the mark catalogue.
    property var marks: controller ? controller.markCatalog : []
    /// Block types offered: [{type, label, attrs}]; default the block-type catalogue.
    property var blockTypes: controller ? controller.blockTypeCatalog : []
    /// Extra actions above the marks: [{id, label, icon, hint, disabled, destructive}].
    property var items: []
    property string formattingLabel: "Formatting"
    property string blockTypeLabel: "Block type"
    /// Open, and where (window coordinates of its top-left corner before clamping).
    readonly property bool open: layer.visible
    property point position: Qt.point(0, 0)
    /// The menu's panel (for tests and placement); null until the menu first opens.
    readonly property Item panel: panelHolder.count > 0 ? panelHolder.itemAt(0) : null
    // Its rows are built when it first opens: most editors never show it.
    property bool _built: false

    /// An extra action was chosen (after the menu closed).
    signal itemChosen(string id)
    signal closed()

    function show(x, y) {
        position = Qt.point(x, y)
        _built = true
        layer.visible = true
        EscapeStack.push(root)
    }
    function dismiss() {
        if (!layer.visible) return
        layer.visible = false
        EscapeStack.remove(root)
        closed()
    }

    readonly property Item _overlay: root.Window.window ? root.Window.window.contentItem : null
    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === root) root.dismiss() }
    }
    Component.onDestruction: EscapeStack.remove(root)

    function _iconFor(type, attrs) {
        if (type === "paragraph") return "paragraph"
        if (type === "heading") return "heading"
        if (type === "blockquote") return "quote"
        if (type === "code") return "codeBlock"
        if (type === "todo-item") return "todo"
        if (type === "callout") return (attrs && attrs.variant) || "info"
        return type
    }
    function _callout(name) {
        const list = Theme.callouts
        for (let i = 0; i < list.length; ++i) if (list[i].name === name) return list[i]
        return list[0]
    }

    Item {
        id: layer
        parent: root._overlay ?? root
        anchors.fill: parent
        visible: false
        z: Layers.editorMenu

        // A press anywhere outside the menu closes it and still reaches what is under it.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.AllButtons
            onPressed: (mouse) => { mouse.accepted = false; root.dismiss() }
        }

        Repeater {
            id: panelHolder
            model: root._built ? 1 : 0
            FloatingPanel {
                id: panel
                objectName: "formattingMenu"
                width: Math.max(244, column.implicitWidth + 12)
                height: column.implicitHeight + 12
                x: Math.max(8, Math.min(root.position.x, layer.width - 8 - width))
                y: Math.max(8, Math.min(root.position.y, layer.height - 8 - height))
                Accessible.role: Accessible.PopupMenu
                Accessible.name: root.formattingLabel

                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.AllButtons
                }

                Column {
                    id: column
                    x: 6
                    y: 6
                    width: panel.width - 12

                    Repeater {
                        model: root.items
                        delegate: MenuRow {
                            required property var modelData
                            label: modelData.label ?? ""
                            glyph: modelData.icon ?? "•"
                            hint: modelData.hint ?? ""
                            enabled: !modelData.disabled
                            destructive: !!modelData.destructive
                            onChosen: { root.dismiss(); root.itemChosen(modelData.id) }
                        }
                    }
                    Rectangle {
                        visible: root.items.length > 0 && (root.marks.length > 0 || root.blockTypes.length > 0)
                        width: parent.width
                        height: 9
                        color: "transparent"
                        Rectangle { y: 4; width: parent.width; height: 1; color: Theme.borderDim }
                    }
                    SectionHeading {
                        visible: root.marks.length > 0
                        text: root.formattingLabel
                    }
                    Repeater {
                        model: root.marks
                        delegate: MenuRow {
                            required property var modelData
                            label: modelData.label
                            iconName: modelData.type
                            hint: modelData.shortcut ?? ""
                            // Read only while open: a closed menu costs nothing per key.
                            enabled: !root.open || !(root.controller && root.controller.selectionSpansBlocks)
                            current: root.open && !!root.controller && root.controller.activeMarks.indexOf(modelData.type) >= 0
                            onChosen: { root.controller.toggleMark(modelData.type); root.dismiss() }
                        }
                    }
                    Rectangle {
                        visible: root.marks.length > 0 && root.blockTypes.length > 0
                        width: parent.width
                        height: 9
                        color: "transparent"
                        Rectangle { y: 4; width: parent.width; height: 1; color: Theme.borderDim }
                    }
                    SectionHeading {
                        visible: root.blockTypes.length > 0
                        text: root.blockTypeLabel
                    }
                    Repeater {
                        model: root.blockTypes
                        delegate: MenuRow {
                            required property var modelData
                            readonly property var look: modelData.type === "callout" ? root._callout(modelData.attrs ? modelData.attrs.variant : "info") : null
                            label: modelData.label
                            iconName: root._iconFor(modelData.type, modelData.attrs)
                            iconLevel: modelData.type === "heading" && modelData.attrs ? (modelData.attrs.level ?? 0) : 0
                            tick: current
                            current: {
                                const c = root.controller
                                if (!c || !root.open) return false
                                c.blockType; c.headingLevel; c.calloutVariant; c.blocks  // re-evaluate on change
                                return c.isCurrentBlock(modelData.type, modelData.attrs ?? {})
                            }
                            accentFill: current && look ? look.fill : undefined
                            accentText: current && look ? look.colour : undefined
                            onChosen: { root.controller.setBlockType(modelData.type, modelData.attrs ?? {}); root.dismiss() }
                        }
                    }
                }
            }
        }
    }

    component SectionHeading: Text {
        width: parent ? parent.width : 0
        leftPadding: 8
        topPadding: 6
        bottomPadding: 4
        color: Theme.inkSoft
        font.family: Theme.fontSans
        font.pixelSize: 10
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 1.8
    }

    component MenuRow: Rectangle {
        id: row
        property string label: ""
        property string iconName: ""
        property int iconLevel: 0
        property string glyph: ""
        property string hint: ""
        property bool current: false
        property bool tick: false
        property bool destructive: false
        property var accentFill: undefined
        property var accentText: undefined
        signal chosen()

        readonly property color textColour: destructive ? "#a6594a" : accentText !== undefined ? accentText
                                            : current ? Theme.accent : Theme.inkStrong
        width: parent ? parent.width : 0
        height: 34
        radius: 10
        opacity: enabled ? 1 : 0.45
        color: accentFill !== undefined ? accentFill : current ? Theme.accentSoft
             : rowHover.hovered && enabled ? (destructive ? "#f6e3dc" : Theme.surface2) : "transparent"
        Accessible.role: Accessible.MenuItem
        Accessible.name: label
        Accessible.checkable: current || tick
        Accessible.checked: current
        Accessible.onPressAction: if (enabled) row.chosen()

        HoverHandler { id: rowHover }
        MouseArea {
            anchors.fill: parent
            enabled: row.enabled
            acceptedButtons: Qt.LeftButton | Qt.RightButton
            onPressed: row.chosen()
        }
        Rectangle {
            id: chip
            x: 6
            anchors.verticalCenter: parent.verticalCenter
            width: 24
            height: 24
            radius: 8
            color: row.accentFill !== undefined ? row.accentFill : Theme.surface2
            border.width: row.accentText !== undefined ? 1 : 0
            border.color: row.accentText !== undefined ? row.accentText : "transparent"
            EditorIcon {
                visible: row.iconName !== ""
                anchors.centerIn: parent
                name: row.iconName
                level: row.iconLevel
                color: row.textColour
                size: 16
            }
            Text {
                visible: row.iconName === ""
                anchors.centerIn: parent
                text: row.glyph
                color: row.textColour
                font.pixelSize: 13
            }
        }
        Text {
            anchors.left: chip.right
            anchors.leftMargin: 10
            anchors.right: hintText.left
            anchors.rightMargin: 8
            anchors.verticalCenter: parent.verticalCenter
            text: row.label
            color: row.textColour
            elide: Text.ElideRight
            font.family: Theme.fontSans
            font.pixelSize: 13
            font.weight: Font.DemiBold
        }
        Text {
            id: hintText
            anchors.right: parent.right
            anchors.rightMargin: 10
            anchors.verticalCenter: parent.verticalCenter
            // The mono face draws the modifier glyphs (⌘ ⇧ ⌥ ⌃) a size too small to read; they are
            // set in the sans chain, which falls back to a face that draws them at full size.
            textFormat: row.tick ? Text.PlainText : Text.RichText
            text: row.tick ? "✓" : row.hint.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(
                                 /[⌘⇧⌥⌃]+/g, m => "<span style=\"font-family:'" + Theme.fontSans + "'\">" + m + "</span>")
            color: row.tick ? row.textColour : Theme.inkSoft
            font.family: row.tick ? Theme.fontSans : Theme.fontMono
            font.pixelSize: row.tick ? 13 : 10
        }
    }
}
