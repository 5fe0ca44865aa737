import QtQuick
import Kiv.Theme

// A stroke drawing on a 24-unit grid, drawn at `size` px in `color`. Unknown names show their
// first letter in bold.
Item {
    id: root

    /// bold, italic, underline, strikethrough, code, paragraph, heading, quote, codeBlock, todo,
    /// info, warning, error, tip, note, marker, eraser, undo, redo, format, open, page, plus,
    /// link, trash.
    property string name: ""
    /// For "heading": the level shown beside the H.
    property int level: 0
    property color color: Theme.ink
    property real size: 16
    property real strokeWidth: 2

    readonly property var paths: ({
        bold: "M7 5h6a3.5 3.5 0 0 1 0 7H7z M7 12h7a3.5 3.5 0 0 1 0 7H7z",
        italic: "M14 5h-4 M14 19h-4 M14 5l-4 14 M10 5h6 M8 19h6",
        underline: "M7 4v7a5 5 0 0 0 10 0V4 M5 20h14",
        strikethrough: "M16 6.5A4 3 0 0 0 12 5c-2.5 0-4 1.3-4 3 0 4 8 2.5 8 7 0 1.8-1.7 3-4 3a4.5 3 0 0 1-4.5-2 M4 12h16",
        code: "M9 7l-5 5 5 5 M15 7l5 5-5 5",
        paragraph: "M13 4v16 M17 4v16 M19 4H10a4 4 0 0 0 0 8h3",
        heading: "M4 5v14 M12 5v14 M4 12h8",
        quote: "M6 17c-1.5-1-2-2.5-2-4.5C4 9 6 7 9 6 M15 17c-1.5-1-2-2.5-2-4.5 0-3.5 2-5.5 5-6.5 M4 13h4v4H4z M13 13h4v4h-4z",
        codeBlock: "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M10 9l-3 3 3 3 M14 9l3 3-3 3",
        todo: "M5 3h14a2 2 0 0 1 2 2v14a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V5a2 2 0 0 1 2-2z M8 12l3 3 5-6",
        info: "M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z M12 11v6 M12 7.5v.5",
        warning: "M12 3l10 18H2z M12 10v5 M12 18v.5",
        error: "M8 2h8l6 6v8l-6 6H8l-6-6V8z M9 9l6 6 M15 9l-6 6",
        tip: "M9 18h6 M10 21h4 M12 3a6 6 0 0 0-3.5 10.9c.6.5 1 1.3 1 2.1h5c0-.8.4-1.6 1-2.1A6 6 0 0 0 12 3z M2 9h1 M21 9h1 M4.5 3.5l.7.7 M19.5 3.5l-.7.7",
        note: "M6 2h9l5 5v15H6z M14 2v6h6 M9 13h7 M9 17h5",
        marker: "M15 4l5 5-9 9H6v-5z M13 6l5 5 M4 21h8",
        eraser: "M16 3l5 5-10 10H6l-3-3z M9 10l5 5 M6 21h14",
        undo: "M9 14L4 9l5-5 M4 9h10a6 6 0 0 1 0 12h-3",
        redo: "M15 14l5-5-5-5 M20 9H10a6 6 0 0 0 0 12h3",
        format: "M4 19l5-14h1l5 14 M6 14h7 M17 12a3 3 0 1 1 0 6 3 3 0 0 1 0-6z M20 11v8",
        open: "M14 4h6v6 M20 4l-9 9 M18 14v5a1 1 0 0 1-1 1H5a1 1 0 0 1-1-1V7a1 1 0 0 1 1-1h5",
        page: "M6 2h9l5 5v15H6z M14 2v6h6",
        plus: "M12 5v14 M5 12h14",
        trash: "M4 7h16 M10 11v6 M14 11v6 M6 7l1 13h10l1-13 M9 7V4h6v3",
        link: "M10 13a5 5 0 0 0 7.5.5l3-3a5 5 0 0 0-7-7l-1.7 1.7 M14 11a5 5 0 0 0-7.5-.5l-3 3a5 5 0 0 0 7 7l1.7-1.7",
        menu: "M4 7h16 M4 12h16 M4 17h16",
        more: "M5.5 12h.01 M12 12h.01 M18.5 12h.01",
        tag: "M3 4v7.5l9.5 9.5 8.5-8.5L11.5 3H4a1 1 0 0 0-1 1z M7.5 7.5h.01",
        key: "M15 3a6 6 0 1 1-5.6 8.2L3 17.6V21h3.5v-2h2v-2h2l1-1A6 6 0 0 1 15 3z M16.5 7.5h.01",
        apple: "M12 7.2c.3-2 1.6-3.6 3.4-4 M8.6 7C5.8 7 4 9.3 4 12.6 4 16.6 6.6 21 9 21c1.2 0 1.8-.6 3-.6s1.8.6 3 .6c2.4 0 5-4.4 5-8.4 0-3.3-1.8-5.6-4.6-5.6-1.4 0-2.2.7-3.4.7S10 7 8.6 7z",
        github: "M9 19c-4.3 1.4-4.3-2.5-6-3 M15 22v-3.9a3.4 3.4 0 0 0-.9-2.6c3.1-.4 6.4-1.5 6.4-6.9a5.4 5.4 0 0 0-1.5-3.7 5 5 0 0 0-.1-3.8s-1.2-.4-3.9 1.5a13.4 13.4 0 0 0-7 0C6.3 1.7 5.1 2 5.1 2a5 5 0 0 0-.1 3.8 5.4 5.4 0 0 0-1.5 3.7c0 5.4 3.3 6.5 6.4 6.9a3.4 3.4 0 0 0-.9 2.6V22"
    })
    readonly property string path: paths[name] ?? ""

    implicitWidth: size
    implicitHeight: size
    Accessible.ignored: true

    StrokeIcon {
        visible: root.path !== ""
        width: 24
        height: 24
        scale: root.size / 24
        transformOrigin: Item.TopLeft
        path: root.path
        color: root.color
        strokeWidth: root.strokeWidth
    }
    Text {
        visible: root.name === "heading" && root.level > 0
        x: root.size * 0.62
        y: root.size * 0.42
        text: root.level
        color: root.color
        font.family: Theme.fontSans
        font.pixelSize: Math.max(7, root.size * 0.5)
        font.weight: Font.Bold
    }
    Text {
        visible: root.path === ""
        anchors.centerIn: parent
        text: root.name.charAt(0).toUpperCase()
        color: root.color
        font.family: Theme.fontSans
        font.pixelSize: root.size * 0.8
        font.weight: Font.Bold
    }
}
