pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Window
import Kiv.Theme
import Kiv.Editor

// The work area: a track with the paper content centred in it, decorative side panels beside
// it (from 1024 px window width, when resizing is on), the pinned header and the title area
// above the text, and the two width handles. Right clicks outside the text go to
// outerContextMenu.
Item {
    id: root

    /// The width model (stored width, clamp, drag and keys).
    property WorkAreaWidth widthModel
    property bool touchLayout: false
    property bool focusPanelsEnabled: true
    property bool roundedSurface: true
    /// Content pinned at the top of the paper, above the title.
    property alias pinnedHeaderSlot: pinnedHolder.data
    /// Content of the title area.
    property alias titleSlot: titleHolder.data
    /// The editable surface (placed under the title, filling the rest).
    default property alias content: body.data
    readonly property alias paper: paper

    /// A right click outside the text, at window coordinates.
    signal outerContextMenu(real x, real y)

    readonly property real windowWidth: root.Window.window ? root.Window.window.width : width
    readonly property bool resizable: !!widthModel && widthModel.resizable && !touchLayout
    readonly property real contentWidth: resizable && widthModel.width > 0 ? Math.min(widthModel.width, width) : width
    readonly property bool widthSet: resizable && widthModel.width > 0
    readonly property bool resizing: !!widthModel && widthModel.resizing
    readonly property bool rounded: roundedSurface && !touchLayout
    readonly property bool hasPinnedHeader: pinnedHolder.children.length > 0

    onWidthChanged: if (widthModel) widthModel.trackWidth = width
    Component.onCompleted: if (widthModel) widthModel.trackWidth = width

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: (mouse) => {
            const p = mapToItem(null, mouse.x, mouse.y)
            root.outerContextMenu(p.x, p.y)
        }
    }

    component SidePanel: Rectangle {
        id: sidePanel
        property bool leftSide: true
        property real phase: 0
        visible: root.resizable && root.focusPanelsEnabled && root.windowWidth >= 1024
        width: Math.max(0, (root.width - root.contentWidth) / 2)
        height: root.height
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0; color: sidePanel.leftSide ? Theme.alpha(Theme.skeletonWarmRgb, root.widthSet ? 0.9 : 0.7) : Theme.alpha(Theme.paper, 0.25) }
            GradientStop { position: 1; color: sidePanel.leftSide ? Theme.alpha(Theme.paper, 0.25) : Theme.alpha(Theme.skeletonWarmRgb, root.widthSet ? 0.9 : 0.7) }
        }
        // The breath moves 0.1 in 14 s: held to whole 8-bit steps, the panel is drawn anew a
        // couple of times a second instead of on every frame, which looks the same.
        opacity: root.resizing ? 0.96 : root.widthSet ? 0.88 : Math.round(breathe * 255) / 255
        property real breathe: 0.72
        SequentialAnimation {
            running: sidePanel.visible && !root.widthSet && !Theme.reducedMotion
            loops: Animation.Infinite
            PauseAnimation { duration: sidePanel.phase }
            NumberAnimation { target: sidePanel; property: "breathe"; from: 0.68; to: 0.78; duration: Theme.duration("editor-work-area-calm") / 2; easing.type: Easing.InOutQuad }
            NumberAnimation { target: sidePanel; property: "breathe"; from: 0.78; to: 0.68; duration: Theme.duration("editor-work-area-calm") / 2; easing.type: Easing.InOutQuad }
        }
    }
    SidePanel { objectName: "leftPanel"; leftSide: true; x: 0 }
    SidePanel { objectName: "rightPanel"; leftSide: false; x: root.width - width; phase: 14000 }

    SoftShadow {
        anchors.fill: paper
        kind: root.widthSet ? "lift" : "soft"
        radius: paper.radius
        visible: root.rounded
    }
    Rectangle {
        id: paper
        objectName: "workAreaContent"
        x: (root.width - width) / 2
        width: root.contentWidth
        height: root.height
        radius: root.rounded ? Theme.radius : 0
        color: Theme.paper
        border.width: root.resizing ? 1 : 0
        border.color: Theme.alpha(Qt.rgba(0.18, 0.56, 0.51, 1), 0.45)
        Behavior on width { enabled: !root.resizing; NumberAnimation { duration: 200; easing.type: Easing.BezierSpline; easing.bezierCurve: Theme.easeSoft } }

        // Right clicks on the paper outside the text.
        MouseArea {
            anchors.fill: parent
            acceptedButtons: Qt.RightButton
            onPressed: (mouse) => {
                const p = mapToItem(null, mouse.x, mouse.y)
                root.outerContextMenu(p.x, p.y)
            }
        }

        Column {
            id: column
            anchors.fill: parent
            anchors.topMargin: root.rounded ? 2 : 0

            Item {
                id: pinnedHolder
                width: parent.width
                height: childrenRect.height
            }
            Item {
                id: titleArea
                objectName: "titleArea"
                readonly property real padSide: root.touchLayout ? (root.windowWidth >= 640 ? 20 : 12) : (root.windowWidth >= 768 ? 32 : 24)
                readonly property real padTop: root.touchLayout ? (root.hasPinnedHeader ? 8 : 4) : (root.hasPinnedHeader ? 8 : 16)
                readonly property real padBottom: root.touchLayout ? 8 : (root.hasPinnedHeader ? 8 : 12)
                visible: titleHolder.children.length > 0
                width: parent.width
                height: visible ? titleHolder.childrenRect.height + padTop + padBottom : 0
                Rectangle { anchors.fill: parent; color: Theme.alpha(Theme.paper, 0.45) }
                Item {
                    id: titleHolder
                    x: titleArea.padSide
                    y: titleArea.padTop
                    width: titleArea.width - 2 * titleArea.padSide
                    height: childrenRect.height
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.borderDim
                    opacity: 0.55
                }
            }
            Item {
                id: body
                width: parent.width
                height: column.height - pinnedHolder.height - titleArea.height
                clip: true
            }
        }

        // Dashed guides while dragging.
        Repeater {
            model: root.resizing ? 2 : 0
            delegate: Column {
                required property int index
                x: index === 0 ? 0 : paper.width - 1
                spacing: 6
                Repeater {
                    model: Math.ceil(paper.height / 10)
                    Rectangle { width: 1; height: 4; color: Theme.alpha(Theme.accentRgb, 0.24) }
                }
            }
        }

        ResizeHandle {
            objectName: "leftHandle"
            visible: root.resizable
            model: root.widthModel
            side: "left"
            x: 0
            height: parent.height
        }
        ResizeHandle {
            objectName: "rightHandle"
            visible: root.resizable
            model: root.widthModel
            side: "right"
            x: parent.width - width
            height: parent.height
        }
    }
}
