import QtQuick
import Kiv.Theme
import Kiv.Services

// The signed-in application: only the current view exists. Leaving the notes tears their page
// down (its pending save goes out first); coming back builds it again from the cache and the
// address.
Rectangle {
    id: frame
    objectName: "appFrame"
    color: Theme.surface

    Loader {
        id: current
        objectName: "currentView"
        anchors.fill: parent
        focus: true
        sourceComponent: Services.navigation.view === "stats" ? stats : notes
    }

    // Beside the current view, over either of them; made when the first notification comes.
    Loader {
        anchors.fill: parent
        z: Layers.toast
        active: Services.toast.shown || item !== null
        sourceComponent: NotificationToast {
            toast: Services.toast
        }
    }

    Component {
        id: notes
        NotesView {}
    }

    // Compiled when first shown: the notes need none of the statistics' types.
    Component {
        id: stats
        Loader {
            focus: true
            source: "StatisticsPage.qml"
        }
    }
}
