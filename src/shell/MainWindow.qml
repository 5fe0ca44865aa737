import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Shell
import Kiv.Services

// The application's one window. Its size, limits and title come from the application
// description; the views' root fills it.
ApplicationWindow {
    id: window

    required property url startUrl
    required property string startPath

    visible: true
    color: Theme.surface
    font.family: Theme.fontSans
    font.pixelSize: 14

    palette {
        window: Theme.surface
        windowText: Theme.inkStrong
        base: Theme.paper
        alternateBase: Theme.surface2
        text: Theme.inkStrong
        button: Theme.surface2
        buttonText: Theme.inkStrong
        brightText: Theme.paper
        highlight: Theme.selection
        highlightedText: Theme.inkStrong
        light: Theme.paper
        midlight: Theme.surface2
        mid: Theme.borderDim
        dark: Theme.accent
        shadow: Theme.shadowRgb
        placeholderText: Theme.inkSoft
        toolTipBase: Theme.paper
        toolTipText: Theme.inkStrong
    }

    menuBar: AppMenu {
        appWindow: window
        onAboutRequested: about.open()
    }

    // Closing (and quitting) waits until the pending save is answered, a few seconds at most.
    onClosing: (close) => {
        if (!Services.requestClose()) close.accepted = false
    }

    Connections {
        target: Services
        function onReadyToClose() { window.close() }
    }

    Loader {
        id: page
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource(window.startUrl, { startPath: window.startPath })
    }

    Popup {
        id: about
        objectName: "about"
        parent: Overlay.overlay
        anchors.centerIn: parent
        modal: true
        padding: 24
        Overlay.modal: Rectangle { color: Theme.alpha(Theme.scrimRgb, 0.2) }
        background: Item {
            SoftShadow {
                anchors.fill: parent
                kind: "lift"
                radius: Theme.radiusPanel
            }
            Rectangle {
                anchors.fill: parent
                radius: Theme.radiusPanel
                color: Theme.paper
                border.width: 1
                border.color: Theme.borderDim
            }
        }
        contentItem: Column {
            spacing: 14
            Wordmark { subtitle: "Kiv Desktop" }
            Text {
                text: qsTr("Version %1").arg(Qt.application.version)
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 13
                font.weight: Font.DemiBold
            }
        }
    }
}
