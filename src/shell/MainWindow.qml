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
    // The kiv-server this window looks for or starts; null when the shell gives none.
    property LocalService localService: null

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

    // A service the window had to start itself and that failed, said plainly with a way to try
    // again, instead of views that wait for an answer that never comes.
    Rectangle {
        id: serviceAlert
        objectName: "serviceAlert"
        visible: window.localService !== null && window.localService.failed
        z: 100
        anchors.top: parent.top
        anchors.topMargin: 16
        anchors.horizontalCenter: parent.horizontalCenter
        width: Math.min(parent.width - 32, 560)
        height: alertColumn.implicitHeight + 32
        radius: Theme.radiusPanel
        color: Theme.paper
        border.width: 1
        border.color: Theme.accent
        Accessible.role: Accessible.AlertMessage
        Accessible.name: window.localService ? window.localService.message : ""

        Column {
            id: alertColumn
            anchors.fill: parent
            anchors.margins: 16
            spacing: 8
            Text {
                objectName: "serviceAlertMessage"
                width: parent.width
                wrapMode: Text.WordWrap
                text: window.localService ? window.localService.message : ""
                color: Theme.inkStrong
                font.family: Theme.fontSans
                font.pixelSize: 15
                font.weight: Font.DemiBold
            }
            Text {
                objectName: "serviceAlertDetail"
                width: parent.width
                wrapMode: Text.WordWrap
                text: window.localService ? window.localService.detail : ""
                color: Theme.ink
                font.family: Theme.fontSans
                font.pixelSize: 13
            }
            Button {
                objectName: "serviceAlertRetry"
                text: "Повторить"
                Accessible.name: text
                onClicked: window.localService.retry()
            }
        }
    }

    // Made when first asked for.
    Loader {
        id: about
        active: false
        function open() {
            active = true
            // To qmllint 6.4 a Loader's item is a QObject, and `as` cannot name a type of this
            // file at run time.
            item.open() // qmllint disable type
        }
        sourceComponent: Item {
            function open() { popup.open() }
            Popup {
                id: popup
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
    }
}
