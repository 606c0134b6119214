pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Layouts
import Ostrel

// The main screen: the selected branch, the mini player's place and the tab bar. Both
// branches stay alive side by side; only the selected one is shown.
Rectangle {
    id: shell

    readonly property AppRouter router: App.router

    color: AppTheme.background

    // Keeps the play queue alive while signed in, so that it advances with no player shown.
    readonly property PlayQueueWatch playQueueKeeper: PlayQueueWatch {}

    // While signed in, the account's other devices can play on this one.
    RemoteReceiverWatch {}

    // Messages appear above the mini player and the tab bar, not over them; a page laid
    // over the shell (the upload screen, the player) has neither, so its messages sit at
    // the bottom edge.
    readonly property real barsHeight: slab.height + tabBar.height
    readonly property real snackbarInset: router.shellInFront ? barsHeight : 0
    onSnackbarInsetChanged: App.snackbar.bottomInset = snackbarInset
    Component.onCompleted: App.snackbar.bottomInset = snackbarInset
    Component.onDestruction: App.snackbar.bottomInset = 0

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        Item {
            Layout.fillWidth: true
            Layout.fillHeight: true
            clip: true

            RouterView {
                objectName: "branch0"
                anchors.fill: parent
                visible: shell.router.currentBranch === 0
                router: shell.router
                pages: shell.router.homeBranch
            }
            RouterView {
                objectName: "branch1"
                anchors.fill: parent
                visible: shell.router.currentBranch === 1
                router: shell.router
                pages: shell.router.libraryBranch
            }
        }

        MusicSlab {
            id: slab
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
        }

        Rectangle {
            id: tabBar
            objectName: "tabBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 56
            color: AppTheme.background

            Row {
                anchors.fill: parent

                ShellTab {
                    objectName: "homeTab"
                    width: parent.width / 2
                    height: parent.height
                    label: "Home"
                    glyph: "home"
                    outline: "M12 5.69l5 4.5V18h-2v-6H9v6H7v-7.81l5-4.5M12 3L2 12h3v8h6v-6h2v6h6v-8h3L12 3z"
                    selected: shell.router.currentBranch === 0
                    onTapped: shell.router.tapTab(0)
                }
                ShellTab {
                    objectName: "libraryTab"
                    width: parent.width / 2
                    height: parent.height
                    label: "Library"
                    glyph: "library_music"
                    outline: "M20 2H8c-1.1 0-2 .9-2 2v12c0 1.1.9 2 2 2h12c1.1 0 2-.9 2-2V4c0-1.1-.9-2-2-2zm0 14H8V4h12v12zm-7.5-1c1.38 0 2.5-1.12 2.5-2.5V7h3V5h-4v5.51c-.42-.32-.93-.51-1.5-.51-1.38 0-2.5 1.12-2.5 2.5s1.12 2.5 2.5 2.5zM4 6H2v14c0 1.1.9 2 2 2h14v-2H4V6z"
                    selected: shell.router.currentBranch === 1
                    onTapped: shell.router.tapTab(1)
                }
            }
        }
    }
}
