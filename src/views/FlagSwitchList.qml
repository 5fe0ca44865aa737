pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Services

// One row per interface flag: a box, the label and the description. A row turns its flag over;
// all rows rest while a settings update is being saved, and a failed one leaves a red line.
Column {
    id: list
    objectName: "flagSwitchList"
    /// The roomy form in the drawer (switches), the dense one in the menu (checkable items).
    property bool dense: false
    /// Another settings update (the editor width) is being saved.
    property bool busy: false
    property bool failed: false
    readonly property bool saving: Services.flags.saving || busy

    spacing: dense ? 2 : 6

    InterfaceFlagsModel {
        id: flags
        services: Services
    }

    Repeater {
        model: flags
        delegate: AbstractButton {
            id: row
            required property int index
            required property string name
            required property string label
            required property string description
            required property bool value
            objectName: "flag-" + name
            width: list.width
            enabled: !list.saving
            opacity: enabled ? 1 : 0.7
            checkable: false
            checked: value
            Accessible.role: list.dense ? Accessible.CheckBox : Accessible.Button
            Accessible.checkable: true
            Accessible.checked: checked
            Accessible.name: label
            Accessible.description: description
            onClicked: flags.toggle(index)
            HoverHandler { cursorShape: list.saving ? Qt.BusyCursor : Qt.PointingHandCursor }

            background: Rectangle {
                radius: 8
                color: row.hovered ? Theme.alpha(Theme.accentRgb, 0.08) : "transparent"
            }
            contentItem: Row {
                spacing: 10
                leftPadding: list.dense ? 8 : 10
                topPadding: list.dense ? 6 : 9
                bottomPadding: topPadding
                Rectangle {
                    width: 16; height: 16; radius: 4
                    y: 2
                    color: row.checked ? Theme.accent : "transparent"
                    border.color: row.checked ? Theme.accent : Theme.borderDim
                    Text {
                        anchors.centerIn: parent
                        visible: row.checked
                        text: "✓"
                        color: "white"
                        font.pixelSize: 11
                        font.weight: Font.Bold
                    }
                }
                Column {
                    width: row.width - 46
                    spacing: 2
                    Text {
                        width: parent.width
                        text: row.label
                        color: Theme.inkStrong
                        font.family: Theme.fontSans
                        font.pixelSize: 12
                        font.weight: Font.ExtraBold
                        wrapMode: Text.WordWrap
                    }
                    Text {
                        width: parent.width
                        text: row.description
                        color: Theme.inkSoft
                        font.family: Theme.fontSans
                        font.pixelSize: 10
                        wrapMode: Text.WordWrap
                    }
                }
            }
        }
    }

    Text {
        objectName: "flagSaveError"
        visible: Services.flags.error !== "" || list.failed
        width: list.width
        leftPadding: 10
        text: "Не удалось сохранить настройки"
        color: "#a6594a"
        font.family: Theme.fontSans
        font.pixelSize: 11
        font.weight: Font.DemiBold
        wrapMode: Text.WordWrap
        Accessible.role: Accessible.AlertMessage
        Accessible.name: text
    }
}
