import QtQuick
import Kiv.Theme
import Kiv.Shell
import Kiv.Services
import Kiv.Views.Elements

// The root of the views: the sign-in screen for an anonymous user, the loading screen until the
// signed-in user's profile with its settings has arrived, and otherwise the application with
// its two views. Back and forward (Alt+Left/Right, the mouse's side buttons) move through the
// address history the root keeps.
Item {
    id: root
    objectName: "appRoot"

    required property string startPath

    readonly property string runtime: Desktop.runtime
    readonly property string view: Services.navigation.view
    readonly property int screen: Services.state

    Component.onCompleted: Services.navigation.begin(startPath)

    // The application's frame covers it: drawn behind it, it would cost every frame a blended
    // window-sized texture for nothing.
    PageGround {
        anchors.fill: parent
        visible: root.screen !== Services.Application
    }

    Loader {
        id: screenLoader
        objectName: "screen"
        anchors.fill: parent
        focus: true
        sourceComponent: root.screen === Services.SignIn ? signIn
                       : root.screen === Services.Application ? application : loading
    }

    Component {
        id: signIn
        SignInScreen {}
    }

    Component {
        id: loading
        LoadingScreen {}
    }

    Component {
        id: application
        AppFrame {}
    }

    Shortcut {
        // StandardKey is unknown to qmllint 6.4 (QtQuick's name for QKeySequence's standard keys).
        sequences: ["Alt+Left", StandardKey.Back] // qmllint disable unqualified
        enabled: root.screen === Services.Application
        onActivated: Services.navigation.back()
    }

    Shortcut {
        sequences: ["Alt+Right", StandardKey.Forward] // qmllint disable unqualified
        enabled: root.screen === Services.Application
        onActivated: Services.navigation.forward()
    }

    // Only the side buttons: every other press goes through to the views.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.BackButton | Qt.ForwardButton
        enabled: root.screen === Services.Application
        onClicked: (mouse) => {
            if (mouse.button === Qt.BackButton) Services.navigation.back()
            else Services.navigation.forward()
        }
    }
}
