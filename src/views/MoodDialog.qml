import QtQuick
import QtQuick.Controls
import QtQuick.Window
import Kiv.Theme
import Kiv.Services
import Kiv.Stats
import Kiv.Views.Elements

// The three-step mood entry over the open note: the state on the scale, what is going on now,
// what is planned for today. Made while open; closing without saving discards it.
ModalSheet {
    id: sheet
    objectName: "moodDialog"
    required property NotesWorkspace workspace

    open: true
    title: "Настроение"
    desktopMaxWidth: "lg"
    panelMaxHeight: (Window.window ? Window.window.height : 800) * 0.88

    readonly property var point: mood.point

    MoodDialogController {
        id: mood
        workspace: sheet.workspace
        onCloseRequested: sheet.closeRequested()
    }

    // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
    // list's header or footer, so the components marked below use this file's ids unbound,
    // which qmllint 6.4 reports as unqualified.
    // qmllint disable unqualified
    header: Item {
        implicitHeight: 84
        Column {
            x: 20; y: 16
            spacing: 2
            Text {
                text: "Настроение"
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 12
                font.weight: Font.DemiBold
                font.capitalization: Font.AllUppercase
            }
            Text {
                objectName: "moodStepTitle"
                text: mood.stepTitle
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: 20
                font.weight: Font.ExtraBold
            }
            Row {
                topPadding: 8
                spacing: 6
                Repeater {
                    model: 3
                    delegate: Rectangle {
                        required property int index
                        width: index === mood.stepIndex ? 32 : 16
                        height: 4
                        radius: 2
                        color: index === mood.stepIndex ? Theme.accent
                             : index < mood.stepIndex ? Theme.alpha(Theme.accentRgb, 0.55) : Theme.borderDim
                    }
                }
            }
        }
        RoundButton {
            anchors.right: parent.right
            anchors.rightMargin: 14
            y: 12
            flat: true
            text: "✕"
            Accessible.name: "Закрыть"
            ToolTip.text: "Закрыть"
            ToolTip.visible: hovered
            onClicked: sheet.closeRequested()
        }
    }
    // qmllint enable unqualified

    Item {
        id: body
        width: parent.width
        implicitHeight: stepLoader.implicitHeight + 16
        height: implicitHeight

        // Swipes between the steps (touch only; presses on controls never reach here).
        MultiPointTouchArea {
            anchors.fill: parent
            mouseEnabled: false
            maximumTouchPoints: 1
            onPressed: (points) => mood.swipeStart(points[0].x, points[0].y)
            onUpdated: (points) => mood.swipeMove(points[0].x, points[0].y)
            onReleased: (points) => mood.swipeEnd(points[0].x, points[0].y)
        }

        Loader {
            id: stepLoader
            x: 20
            width: parent.width - 40
            sourceComponent: mood.step === MoodDialogController.State ? stateStep : activityStep
        }
    }

    // qmllint disable unqualified
    Component {
        id: stateStep
        Column {
            spacing: 12
            Rectangle {
                anchors.horizontalCenter: parent.horizontalCenter
                width: sheet.touchLayout ? 80 : 64
                height: width
                radius: width / 2
                color: Theme.surface2
                MoodGlyph {
                    id: bigGlyph
                    anchors.centerIn: parent
                    size: 56
                    label: sheet.point.label
                    color: sheet.point.accent
                    onLabelChanged: replay.restart()
                    SequentialAnimation {
                        id: replay
                        NumberAnimation { target: bigGlyph; property: "scale"; from: 0.75; to: 1.06; duration: 200; easing.type: Easing.OutCubic }
                        NumberAnimation { target: bigGlyph; property: "scale"; to: 1; duration: 160 }
                    }
                }
            }
            Text {
                objectName: "moodPointTitle"
                anchors.horizontalCenter: parent.horizontalCenter
                text: sheet.point.title
                color: sheet.point.accent
                font.family: Theme.fontDisplay
                font.pixelSize: sheet.touchLayout ? 24 : 20
                font.weight: Font.ExtraBold
            }
            Text {
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                wrapMode: Text.WordWrap
                text: sheet.point.description
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 14
            }
            Item {
                width: parent.width
                height: 44
                Slider {
                    id: slider
                    objectName: "moodSlider"
                    anchors.fill: parent
                    from: 0; to: 100; stepSize: 1
                    value: mood.value
                    Accessible.name: "Уровень настроения"
                    onMoved: mood.value = Math.round(value)
                    background: Rectangle {
                        x: slider.leftPadding
                        y: slider.topPadding + slider.availableHeight / 2 - 3
                        width: slider.availableWidth
                        height: 6
                        radius: 3
                        color: Theme.surface3
                        Rectangle {
                            width: slider.visualPosition * parent.width
                            height: parent.height
                            radius: 3
                            color: sheet.point.accent
                        }
                    }
                }
                // The five anchors on the track (not reached with Tab).
                Repeater {
                    model: MoodScale.points
                    delegate: AbstractButton {
                        id: anchorPoint
                        required property var modelData
                        readonly property bool current: sheet.point.label === modelData.label
                        focusPolicy: Qt.NoFocus
                        width: 14; height: 14
                        scale: current ? 1.12 : 1
                        x: slider.leftPadding + modelData.value / 100 * slider.availableWidth - width / 2
                        y: parent.height / 2 + 8
                        Accessible.name: modelData.title
                        ToolTip.text: modelData.title
                        ToolTip.visible: hovered
                        onClicked: mood.value = modelData.value
                        background: Rectangle {
                            radius: 7
                            color: anchorPoint.current ? anchorPoint.modelData.accent : Theme.borderDim
                        }
                    }
                }
            }
            Row {
                anchors.horizontalCenter: parent.horizontalCenter
                spacing: 12
                Repeater {
                    model: MoodScale.points
                    delegate: AbstractButton {
                        id: legendPoint
                        required property var modelData
                        enabled: sheet.touchLayout
                        Accessible.name: modelData.title
                        onClicked: mood.value = modelData.value
                        contentItem: Column {
                            spacing: 2
                            MoodGlyph {
                                anchors.horizontalCenter: parent.horizontalCenter
                                size: 16
                                label: legendPoint.modelData.label
                                color: legendPoint.modelData.accent
                            }
                            Text {
                                text: legendPoint.modelData.title
                                color: Theme.inkSoft
                                font.family: Theme.fontSans
                                font.pixelSize: 11
                            }
                        }
                        background: Item {}
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: activityStep
        Column {
            spacing: 10
            Text {
                objectName: "moodQuestion"
                text: mood.question
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: 17
                font.weight: Font.ExtraBold
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: mood.description
                color: Theme.inkSoft
                font.family: Theme.fontSans
                font.pixelSize: 13
            }
            Flow {
                width: parent.width
                spacing: 6
                Repeater {
                    model: mood.options
                    delegate: Button {
                        id: activity
                        required property string label
                        required property string source
                        required property bool selected
                        objectName: "moodActivity"
                        text: label
                        checked: selected
                        Accessible.name: label
                        onClicked: mood.toggle(label, source)
                        contentItem: Text {
                            text: activity.text
                            color: activity.checked ? Theme.accentStrong : Theme.ink
                            font.family: Theme.fontSans
                            font.pixelSize: 14
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            radius: height / 2
                            color: activity.checked ? Theme.accentSoft : Theme.surface2
                            border.color: activity.checked ? Theme.accent : Theme.borderDim
                        }
                    }
                }
            }
            Flow {
                visible: mood.customChips.count > 0
                width: parent.width
                spacing: 6
                Repeater {
                    model: mood.customChips
                    delegate: Button {
                        required property string label
                        required property string source
                        text: label + "  ✕"
                        Accessible.name: "Убрать " + label
                        ToolTip.text: "Убрать"
                        ToolTip.visible: hovered
                        onClicked: mood.toggle(label, source)
                    }
                }
            }
            Row {
                width: parent.width
                spacing: 8
                TextField {
                    objectName: "moodCustomField"
                    width: parent.width - addButton.width - 8
                    placeholderText: "Своё — и Enter"
                    Accessible.name: "Своё занятие"
                    text: mood.addText
                    onTextEdited: mood.addText = text
                    Keys.onReturnPressed: mood.addCustom()
                    Keys.onEnterPressed: mood.addCustom()
                }
                Button {
                    id: addButton
                    objectName: "moodCustomAdd"
                    text: mood.adding ? "..." : "Добавить"
                    enabled: mood.canAdd
                    Accessible.name: "Добавить"
                    onClicked: mood.addCustom()
                }
            }
            Text {
                visible: mood.addError !== ""
                width: parent.width
                wrapMode: Text.WordWrap
                text: mood.addError
                color: "#b4233c"
                font.family: Theme.fontSans
                font.pixelSize: 12
                Accessible.role: Accessible.AlertMessage
                Accessible.name: text
            }
            Label {
                text: "Пара слов от себя"
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 13
            }
            TextArea {
                objectName: "moodNote"
                width: parent.width
                height: Math.max(implicitHeight, 3 * font.pixelSize * 1.5 + topPadding + bottomPadding)
                wrapMode: TextEdit.Wrap
                placeholderText: mood.notePlaceholder
                Accessible.name: "Пара слов от себя"
                text: mood.note
                onTextChanged: if (text !== mood.note) mood.note = text
                background: Rectangle { radius: 10; color: Theme.surface2; border.color: Theme.borderDim }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    footer: Item {
        implicitHeight: 48 + Math.max(20, 0)
        Row {
            x: 20
            width: parent.width - 40
            anchors.verticalCenter: parent.verticalCenter
            spacing: 10
            Button {
                objectName: "moodSave"
                width: mood.lastStep ? parent.width : (parent.width - 10) / 2
                text: "Сохранить"
                highlighted: mood.lastStep
                Accessible.name: text
                onClicked: mood.save()
            }
            Button {
                objectName: "moodNext"
                visible: !mood.lastStep
                width: (parent.width - 10) / 2
                text: "Дальше"
                highlighted: true
                Accessible.name: text
                onClicked: mood.next()
            }
        }
    }
    // qmllint enable unqualified
}
