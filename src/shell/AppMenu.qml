import QtQuick
import QtQuick.Controls
import Kiv.Theme
import Kiv.Shell

// The platform's standard application menu, kept quiet: a thin chrome bar with the usual
// submenus. The Edit items act on the focused text.
MenuBar {
    id: bar

    required property ApplicationWindow appWindow

    signal aboutRequested()

    EditCommands {
        id: edit
        window: bar.appWindow
    }


    component ThemedMenu: Menu {
        topPadding: 6
        bottomPadding: 6
        // Plain text rows: no entry is checkable or opens a submenu, so the style's check mark,
        // arrow and icon label would be built for every row and never shown.
        delegate: Component {
            MenuItem {
                id: row
                implicitHeight: 30
                font.pixelSize: 13
                indicator: null
                arrow: null
                contentItem: Text {
                    text: row.text
                    font: row.font
                    color: row.palette.windowText
                    elide: Text.ElideRight
                    verticalAlignment: Text.AlignVCenter
                }
            }
        }
        background: Rectangle {
            implicitWidth: 220
            implicitHeight: 32
            radius: Theme.radiusMd
            color: Theme.paper
            border.width: 1
            border.color: Theme.borderDim
        }
    }

    delegate: MenuBarItem {
        id: entry
        padding: 0
        leftPadding: 10
        rightPadding: 10
        implicitHeight: 28
        font.pixelSize: 13
        font.weight: Font.DemiBold
        contentItem: Text {
            text: entry.text
            font: entry.font
            color: entry.highlighted ? Theme.inkStrong : Theme.ink
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            radius: Theme.radiusSm
            color: entry.highlighted ? Theme.surface2 : "transparent"
        }
    }

    background: Rectangle {
        color: Theme.chrome
        implicitHeight: 28
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.borderDim
        }
    }

    ThemedMenu {
        title: Qt.application.name
        Action { text: qsTr("About %1").arg(Qt.application.name); onTriggered: bar.aboutRequested() }
        MenuSeparator {}
        Action { text: qsTr("Hide"); onTriggered: bar.appWindow.showMinimized() }
        MenuSeparator {}
        // Quitting closes the window, so the pending save goes out first.
        // StandardKey is unknown to qmllint 6.4 (QtQuick's name for QKeySequence's standard keys).
        Action { text: qsTr("Quit"); shortcut: StandardKey.Quit; onTriggered: bar.appWindow.close() } // qmllint disable unqualified
    }
    ThemedMenu {
        title: qsTr("File")
        Action { text: qsTr("Close Window"); shortcut: StandardKey.Close; onTriggered: bar.appWindow.close() } // qmllint disable unqualified
    }
    ThemedMenu {
        title: qsTr("Edit")
        Action { text: qsTr("Undo"); onTriggered: edit.perform("undo") }
        Action { text: qsTr("Redo"); onTriggered: edit.perform("redo") }
        MenuSeparator {}
        Action { text: qsTr("Cut"); onTriggered: edit.perform("cut") }
        Action { text: qsTr("Copy"); onTriggered: edit.perform("copy") }
        Action { text: qsTr("Paste"); onTriggered: edit.perform("paste") }
        Action { text: qsTr("Select All"); onTriggered: edit.perform("selectAll") }
    }
    ThemedMenu {
        title: qsTr("View")
        Action {
            text: bar.appWindow.visibility === Window.FullScreen ? qsTr("Exit Full Screen") : qsTr("Enter Full Screen")
            shortcut: StandardKey.FullScreen // qmllint disable unqualified
            onTriggered: bar.appWindow.visibility === Window.FullScreen ? bar.appWindow.showNormal()
                                                                       : bar.appWindow.showFullScreen()
        }
    }
    ThemedMenu {
        title: qsTr("Window")
        Action { text: qsTr("Minimize"); onTriggered: bar.appWindow.showMinimized() }
        Action {
            text: qsTr("Maximize")
            onTriggered: bar.appWindow.visibility === Window.Maximized ? bar.appWindow.showNormal()
                                                                      : bar.appWindow.showMaximized()
        }
        MenuSeparator {}
        Action { text: qsTr("Close Window"); onTriggered: bar.appWindow.close() }
    }
    ThemedMenu {
        title: qsTr("Help")
    }
}
