import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Views.Elements

// A modal layer over the whole window: a centred panel on a scrim (a bottom sheet in touch
// layout). Declare it anywhere; while `open` it is drawn over the window, above the page, the
// drawer and the toast, later sheets above earlier ones. It never closes itself: a press that
// starts on the backdrop (with closeOnBackdrop) or Escape emits closeRequested(), and the owner
// sets `open` to false. Free content goes in as children; `header` and `footer` are optional
// components placed above and below it.
Item {
    id: root

    /// Shown while true.
    property bool open: false
    /// Bottom sheet (true) or centred panel (false).
    property bool touchLayout: false
    /// A press that starts on the backdrop asks to close.
    property bool closeOnBackdrop: true
    /// "center", or "bottom-until-sm" (bottom-aligned below 640 px wide, centred from 640 px).
    property string desktopAlign: "center"
    /// "md" (28 rem) or "lg" (32 rem).
    property string desktopMaxWidth: "md"
    /// Extra bounds of the panel's height in px (0: none).
    property real panelMinHeight: 0
    property real panelMaxHeight: 0
    /// Accessible name of the dialog.
    property string title: ""
    property Component header: null
    property Component footer: null
    default property alias content: body.data
    /// The panel item, for tests and for placing things relative to it.
    readonly property alias panel: panel

    /// Asked to close: the owner sets `open` to false.
    signal closeRequested()

    property int _serial: 0
    property Item _restoreFocus: null
    readonly property Item _overlay: root.Window.window ? root.Window.window.contentItem : null

    function _opened() {
        root._restoreFocus = root.Window.activeFocusItem
        root._serial = EscapeStack.push(root)
        layer.forceActiveFocus()
    }
    function _closed() {
        EscapeStack.remove(root)
        if (root._restoreFocus) root._restoreFocus.forceActiveFocus()
        root._restoreFocus = null
    }
    onOpenChanged: open ? _opened() : _closed()
    Component.onCompleted: if (open) _opened()
    Component.onDestruction: EscapeStack.remove(root)

    Connections {
        target: EscapeStack
        function onCloseRequested(layer) { if (layer === root) root.closeRequested() }
    }

    FocusScope {
        id: layer
        objectName: "modalSheetLayer"
        parent: root._overlay ?? root
        anchors.fill: parent
        visible: root.open
        // Later sheets stack above earlier ones, all within the sheet layer.
        z: Layers.sheet + root._serial / 100000
        Accessible.role: Accessible.Dialog
        Accessible.name: root.title

        readonly property bool small: width < 640
        readonly property real maxWidth: root.desktopMaxWidth === "lg" ? 512 : 448

        Rectangle {
            id: backdrop
            objectName: "modalSheetBackdrop"
            anchors.fill: parent
            color: Theme.alpha(Theme.scrimRgb, root.touchLayout ? 0.24 : 0.20)

            MouseArea {
                anchors.fill: parent
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                // Only a press that begins here closes: a drag that starts in the panel and ends
                // here never reaches this area.
                onPressed: if (root.closeOnBackdrop) root.closeRequested()
                onWheel: (wheel) => wheel.accepted = true
            }
        }

        SoftShadow {
            anchors.fill: panel
            kind: root.touchLayout ? "sheet" : "lift"
            radius: panel.radius
        }

        Rectangle {
            id: panel
            objectName: "modalSheetPanel"
            readonly property real naturalHeight: column.implicitHeight
            readonly property real bottomAligned: !root.touchLayout && root.desktopAlign === "bottom-until-sm" && layer.small
            width: root.touchLayout ? layer.width : Math.min(layer.maxWidth, layer.width - 32)
            height: {
                let h = naturalHeight
                if (root.touchLayout) h = Math.max(h, Math.max(layer.height * 0.82, root.panelMinHeight))
                else if (root.panelMinHeight > 0) h = Math.max(h, root.panelMinHeight)
                const cap = root.touchLayout ? layer.height * 0.92 : layer.height - 32
                return Math.min(h, root.panelMaxHeight > 0 ? Math.min(cap, root.panelMaxHeight) : cap)
            }
            x: (layer.width - width) / 2
            y: root.touchLayout ? layer.height - height + radius
               : bottomAligned ? layer.height - height - 16 : (layer.height - height) / 2
            radius: root.touchLayout ? 28 : 24
            color: Theme.paper
            border.width: 1
            border.color: Theme.borderDim
            clip: true

            // Presses inside the panel stay here.
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.AllButtons
                onWheel: (wheel) => wheel.accepted = false
            }

            Column {
                id: column
                width: parent.width

                Item {
                    visible: root.touchLayout
                    width: parent.width
                    height: 16
                    Rectangle {
                        x: (parent.width - width) / 2
                        y: 12
                        width: 40
                        height: 4
                        radius: 2
                        color: Theme.borderDim
                    }
                }
                Loader {
                    width: parent.width
                    sourceComponent: root.header
                    active: root.header !== null
                }
                Item {
                    id: body
                    width: parent.width
                    implicitHeight: childrenRect.height
                    height: implicitHeight
                }
                Loader {
                    width: parent.width
                    sourceComponent: root.footer
                    active: root.footer !== null
                }
            }
        }
    }
}
