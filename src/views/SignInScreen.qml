import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Kiv.Theme
import Kiv.Editor
import Kiv.Services

// What an anonymous user sees: the product on one side, the sign-in panel with the service's
// identity providers on the other. Choosing a provider opens its sign-in in the system browser;
// the answer comes back to the loopback listener.
Flickable {
    id: page
    objectName: "signInScreen"
    contentWidth: width
    contentHeight: Math.max(height, content.implicitHeight + padY * 2)
    clip: true
    boundsBehavior: Flickable.StopAtBounds

    readonly property bool wide: width >= 1024
    readonly property real padX: width >= 1024 ? 40 : width >= 640 ? 28 : 20
    readonly property real padY: width >= 640 ? 24 : 16
    readonly property var providers: Services.providers

    Rectangle {
        width: page.width
        height: page.contentHeight
        gradient: Gradient {
            orientation: Gradient.Horizontal
            GradientStop { position: 0.0; color: "#fbf8f3" }
            GradientStop { position: 0.47; color: "#edf5f0" }
            GradientStop { position: 1.0; color: "#f8efeb" }
        }
        // The faint grid.
        Repeater {
            model: Math.ceil(page.width / 54)
            Rectangle { required property int index; x: index * 54; width: 1; height: parent.height; color: Qt.rgba(49 / 255, 95 / 255, 88 / 255, 0.055) }
        }
        Repeater {
            model: Math.ceil(page.contentHeight / 54)
            Rectangle { required property int index; y: index * 54; height: 1; width: parent.width; color: Qt.rgba(145 / 255, 68 / 255, 84 / 255, 0.045) }
        }
    }

    // Below 1024 px one column, the panel first; from 1024 px the hero on the left (1.08 parts)
    // and the panel on the right (0.92 parts, at least 23 rem), both centred vertically.
    Item {
        id: content
        readonly property real gap: page.wide ? 48 : 28
        readonly property real panelWidth: page.wide ? Math.max(23 * 16, (width - gap) * 0.92 / 2) : width
        readonly property real heroWidth: page.wide ? width - gap - panelWidth : width
        x: Math.max(page.padX, (page.width - width) / 2)
        y: Math.max(page.padY, (page.contentHeight - height) / 2)
        width: Math.min(page.width - page.padX * 2, 72 * 16)
        height: page.wide ? Math.max(heroLoader.height, panelLoader.height)
                          : panelLoader.height + gap + heroLoader.height
        implicitHeight: height

        Loader {
            id: panelLoader
            width: content.panelWidth
            x: page.wide ? content.heroWidth + content.gap : 0
            y: page.wide ? (content.height - height) / 2 : 0
            sourceComponent: panel
        }
        Loader {
            id: heroLoader
            width: content.heroWidth
            y: page.wide ? (content.height - height) / 2 : panelLoader.height + content.gap
            sourceComponent: hero
        }
    }

    // Qt 6.4 cannot make a bound component (pragma ComponentBehavior: Bound) from a Loader or from a
    // list's header or footer, so the components marked below use this file's ids unbound,
    // which qmllint 6.4 reports as unqualified.
    // qmllint disable unqualified
    Component {
        id: hero
        Column {
            objectName: "productHero"
            width: parent ? parent.width : 0
            spacing: 16
            Wordmark { subtitle: "Рабочее пространство" }
            Text {
                text: "Спокойное место для мыслей"
                color: "#4f8077"
                font.family: Theme.fontSans
                font.pixelSize: 13
                font.weight: Font.DemiBold
                font.capitalization: Font.SmallCaps
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Пишите, связывайте идеи и возвращайтесь к важному."
                color: Theme.inkStrong
                font.family: Theme.fontDisplay
                font.pixelSize: page.width >= 640 ? 30 : 27.5
                font.weight: Font.Bold
            }
            Text {
                width: parent.width
                wrapMode: Text.WordWrap
                text: "Kiv открывается сразу в рабочее пространство: заметки, настроение, связи и контекст остаются рядом с текстом."
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 15
                lineHeight: 1.4
            }
            Rectangle {
                width: parent.width
                height: previewBody.implicitHeight + 52
                radius: 8
                color: Theme.alpha(Theme.paper, 0.9)
                border.color: "#bfd9cf"
                Accessible.ignored: true
                Row {
                    x: 14; y: 12; spacing: 6
                    Repeater {
                        model: ["#c95d63", "#d9b55f", "#4f8077"]
                        Rectangle { required property color modelData; width: 8; height: 8; radius: 4; color: modelData }
                    }
                }
                Text {
                    anchors.right: parent.right; anchors.rightMargin: 14; y: 8
                    text: "Сегодня, 09:42"; color: Theme.inkSoft; font.pixelSize: 12; font.family: Theme.fontSans
                }
                GridLayout {
                    id: previewBody
                    x: 14; y: 36; width: parent.width - 28
                    columns: page.width >= 640 ? 2 : 1
                    columnSpacing: 12; rowSpacing: 12
                    Rectangle {
                        id: noteCard
                        Layout.fillWidth: true
                        implicitHeight: cardColumn.implicitHeight + 24
                        radius: 8; color: "#ffffff"; border.color: "#e6ece9"
                        opacity: 0
                        transform: Translate { id: settle; y: 10 }
                        Component.onCompleted: settleIn.start()
                        ParallelAnimation {
                            id: settleIn
                            NumberAnimation { target: noteCard; property: "opacity"; to: 1; duration: 520; easing.type: Easing.OutCubic }
                            NumberAnimation { target: settle; property: "y"; to: 0; duration: 520; easing.type: Easing.OutCubic }
                        }
                        Column {
                            id: cardColumn
                            x: 12; y: 12; width: parent.width - 24; spacing: 6
                            Text { text: "Утренний фокус"; color: "#4f8077"; font.pixelSize: 12; font.weight: Font.DemiBold; font.family: Theme.fontSans }
                            Text { text: "Где мысль зацепилась?"; color: Theme.inkStrong; font.pixelSize: 17; font.weight: Font.Bold; font.family: Theme.fontDisplay }
                            Text {
                                width: parent.width; wrapMode: Text.WordWrap
                                text: "Сначала назвать напряжение, потом связать его с проектом и одним следующим действием."
                                color: Theme.ink; font.pixelSize: 13; font.family: Theme.fontSans
                            }
                            Flow {
                                width: parent.width; spacing: 6
                                Repeater {
                                    model: [["#идея", "#edf5f0", "#315f58"], ["mood 72%", "#faedf0", "#914454"], ["2 связи", "#eef2fb", "#425d8d"]]
                                    Rectangle {
                                        id: sampleTag
                                        required property var modelData
                                        width: chip.implicitWidth + 16; height: 22; radius: 11; color: modelData[1]
                                        Text { id: chip; anchors.centerIn: parent; text: sampleTag.modelData[0]; color: sampleTag.modelData[2]; font.pixelSize: 12; font.family: Theme.fontSans }
                                    }
                                }
                            }
                        }
                    }
                    Column {
                        Layout.preferredWidth: page.width >= 640 ? 13 * 16 : -1
                        Layout.fillWidth: page.width < 640
                        spacing: 8
                        Repeater {
                            model: [["Заметок", "128", "#edf5f0", "#315f58", "#bfd9cf"], ["Серия", "14 дней", "#faedf0", "#914454", "#efc7cf"], ["Связей", "306", "#eef2fb", "#425d8d", "#cbd6ee"]]
                            Rectangle {
                                id: sampleFigure
                                required property var modelData
                                width: parent.width; height: 52; radius: 8; color: modelData[2]; border.color: modelData[4]
                                Column {
                                    x: 12; anchors.verticalCenter: parent.verticalCenter
                                    Text { text: sampleFigure.modelData[0]; color: sampleFigure.modelData[3]; font.pixelSize: 11; font.family: Theme.fontSans }
                                    Text { text: sampleFigure.modelData[1]; color: sampleFigure.modelData[3]; font.pixelSize: 16; font.weight: Font.Bold; font.family: Theme.fontSans }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    // qmllint disable unqualified
    Component {
        id: panel
        Rectangle {
            objectName: "signInPanel"
            width: parent ? parent.width : 0
            implicitHeight: panelColumn.implicitHeight + pad * 2
            readonly property real pad: page.width >= 640 ? 20 : 16
            radius: 8
            color: Theme.alpha(Theme.paper, 0.82)
            border.color: Qt.rgba(1, 1, 1, 0.9)

            Column {
                id: panelColumn
                x: parent.pad; y: parent.pad
                width: parent.width - parent.pad * 2
                spacing: 14

                Text { text: "Аккаунт Kiv"; color: "#4f8077"; font.pixelSize: 13; font.weight: Font.DemiBold; font.family: Theme.fontSans }
                Text {
                    width: parent.width; wrapMode: Text.WordWrap
                    text: "Войдите, чтобы продолжить"
                    color: Theme.inkStrong; font.pixelSize: 22; font.weight: Font.Bold; font.family: Theme.fontDisplay
                }
                Text {
                    width: parent.width; wrapMode: Text.WordWrap
                    text: "Выберите доступный способ входа. Скоро рядом появятся новые варианты."
                    color: Theme.ink; font.pixelSize: 14; font.family: Theme.fontSans
                }

                // Exactly one of four states.
                Column {
                    objectName: "providersLoading"
                    visible: page.providers.loading
                    width: parent.width
                    spacing: 12
                    Accessible.role: Accessible.Pane
                    Accessible.name: "Загрузка способов входа"
                    Skeleton { width: parent.width; height: 72; radius: 8 }
                    Skeleton { width: parent.width; height: 72; radius: 8 }
                    Row {
                        spacing: 8
                        LoadingOrbit { size: "small"; anchors.verticalCenter: parent.verticalCenter }
                        Text { text: "Загружаем способы входа"; color: Theme.inkSoft; font.pixelSize: 13; font.family: Theme.fontSans }
                    }
                }

                Rectangle {
                    objectName: "providersError"
                    visible: !page.providers.loading && page.providers.error !== ""
                    width: parent.width
                    height: errorColumn.implicitHeight + 24
                    radius: 8
                    color: "#fdf0f0"
                    border.color: "#f0c4c4"
                    Column {
                        id: errorColumn
                        x: 12; y: 12; width: parent.width - 24; spacing: 8
                        Text { width: parent.width; wrapMode: Text.WordWrap; text: "Не удалось связаться с сервисом авторизации."; color: "#8f2d2d"; font.bold: true; font.pixelSize: 14; font.family: Theme.fontSans }
                        Text { width: parent.width; wrapMode: Text.WordWrap; text: page.providers.error; color: "#8f2d2d"; font.pixelSize: 13; font.family: Theme.fontSans }
                        Button {
                            objectName: "retryProviders"
                            text: "Повторить"
                            Accessible.name: text
                            onClicked: page.providers.reload()
                        }
                    }
                }

                Rectangle {
                    objectName: "providersEmpty"
                    visible: !page.providers.loading && page.providers.error === "" && page.providers.providers.length === 0
                    width: parent.width
                    height: emptyColumn.implicitHeight + 24
                    radius: 8
                    color: Theme.surface
                    border.color: Theme.borderDim
                    Column {
                        id: emptyColumn
                        x: 12; y: 12; width: parent.width - 24; spacing: 6
                        Text { text: "Вход сейчас недоступен."; color: Theme.inkStrong; font.bold: true; font.pixelSize: 14; font.family: Theme.fontSans }
                        Text { width: parent.width; wrapMode: Text.WordWrap; text: "Попробуйте позже или проверьте настройки авторизации."; color: Theme.ink; font.pixelSize: 13; font.family: Theme.fontSans }
                    }
                }

                Column {
                    objectName: "providerList"
                    visible: !page.providers.loading && page.providers.error === "" && page.providers.providers.length > 0
                    width: parent.width
                    spacing: 12
                    Repeater {
                        model: page.providers.providers
                        delegate: ProviderButton {
                            required property var modelData
                            width: parent.width
                            providerId: String(modelData.id)
                        }
                    }
                }

                Row {
                    spacing: 8
                    Rectangle { width: 8; height: 8; radius: 4; color: "#4f8077"; anchors.verticalCenter: parent.verticalCenter }
                    Text { text: "После входа откроется ваш рабочий стол Kiv."; color: Theme.inkSoft; font.pixelSize: 13; font.family: Theme.fontSans }
                }
            }
        }
    }
    // qmllint enable unqualified

    component ProviderButton: AbstractButton {
        id: button
        property string providerId
        readonly property var look: ProviderPresentation.of(providerId)
        objectName: "provider-" + providerId
        implicitHeight: 72
        text: look.label
        Accessible.name: look.label
        onClicked: Services.session.login(providerId)

        transform: Translate { y: button.hovered ? -2 : 0; Behavior on y { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } } }
        scale: button.pressed ? 0.99 : 1
        Behavior on scale { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }

        background: Rectangle {
            radius: 8
            color: button.hovered ? button.look.hoverBackground : Qt.rgba(1, 1, 1, 0.78)
            border.color: button.hovered ? button.look.hoverBorder : "#ffffff"
            Behavior on color { ColorAnimation { duration: 200 } }
            Rectangle {
                visible: button.visualFocus
                anchors.fill: parent; anchors.margins: -4; radius: 12
                color: "transparent"; border.width: 4; border.color: Qt.rgba(79 / 255, 128 / 255, 119 / 255, 0.18)
            }
        }
        Rectangle {
            id: tile
            x: 14; anchors.verticalCenter: parent.verticalCenter
            width: 44; height: 44; radius: 10
            color: button.look.tile
            border.width: 3; border.color: button.look.ring
            // Letters where the provider's mark is a letter, drawn glyphs elsewhere: the
            // fonts we ship have no logo code points.
            Text {
                visible: button.look.kind === "google" || button.look.kind === "yandex"
                anchors.centerIn: parent
                text: button.look.kind === "google" ? "G" : "Я"
                color: button.look.kind === "google" ? "#4285F4" : "#d7143a"
                font.family: Theme.fontSans
                font.pixelSize: 20; font.bold: true
            }
            EditorIcon {
                visible: !(button.look.kind === "google" || button.look.kind === "yandex")
                anchors.centerIn: parent
                size: 22
                name: button.look.kind === "other" ? "key" : button.look.kind
                color: button.look.kind === "other" ? "#315f58" : "#ffffff"
            }
        }
        Column {
            anchors.left: tile.right; anchors.leftMargin: 14
            anchors.right: arrow.left; anchors.rightMargin: 12
            anchors.verticalCenter: parent.verticalCenter
            Text { width: parent.width; elide: Text.ElideRight; text: button.look.label; color: Theme.inkStrong; font.pixelSize: 15; font.weight: Font.ExtraBold; font.family: Theme.fontSans }
            Text { width: parent.width; elide: Text.ElideRight; text: button.look.caption; color: Theme.inkSoft; font.pixelSize: 12; font.family: Theme.fontSans }
        }
        Rectangle {
            id: arrow
            anchors.right: parent.right; anchors.rightMargin: button.hovered ? 12 : 14
            anchors.verticalCenter: parent.verticalCenter
            width: 32; height: 32; radius: 8; color: "#edf5f0"
            Behavior on anchors.rightMargin { NumberAnimation { duration: 200; easing.type: Easing.OutCubic } }
            Text { anchors.centerIn: parent; text: "→"; color: "#315f58"; font.pixelSize: 16; font.bold: true }
        }
    }
}
