import QtQuick
import QtQuick as QQ
import QtQuick.Controls
import QtQuick.Layouts
import QtQuick.Shapes
import Ostrel

// The screen behind the Home and Library tabs: a search field above the list of its
// scope, and in the wide layout the selected song beside it.
Page {
    id: screen

    // `title` is the page's own.
    required property bool favorites
    required property string emptyText
    // Shown above the search field in both layouts (the Library's playlists).
    property Component listHeader: null

    readonly property bool wide: Responsive.isExpanded(width)
    readonly property alias screenModel: screenModel
    // A song id's status for its row or card (SongsView.Status).
    readonly property var statusOf: songId => screenModel.playback.statusOf(songId)

    objectName: favorites ? "libraryScreen" : "homeScreen"
    padding: 0

    SongsScreenModel {
        id: screenModel
        favorites: screen.favorites
        emptyText: screen.emptyText
        wide: screen.wide
        onPlayFailed: message => App.showSnackbar(message)
        // Playback errors are the mini player's to show: it is there in every screen, and
        // a second listener here would show each error twice.
    }

    background: Shape {
        // A diagonal tint in the current song's colour on the home tab.
        ShapePath {
            strokeWidth: -1
            fillGradient: LinearGradient {
                x1: 0
                y1: 0
                x2: screen.width
                y2: screen.height
                GradientStop {
                    position: 0
                    color: screenModel.tint
                    Behavior on color { ColorAnimation { duration: 500 } }
                }
                GradientStop { position: 0.3; color: "transparent" }
            }
            startX: 0; startY: 0
            PathLine { x: screen.width; y: 0 }
            PathLine { x: screen.width; y: screen.height }
            PathLine { x: 0; y: screen.height }
            PathLine { x: 0; y: 0 }
        }
    }

    header: ToolBar {
        background: Item {}

        RowLayout {
            anchors.fill: parent
            spacing: 0

            Label {
                objectName: "screenTitle"
                textFormat: Text.PlainText
                Layout.fillWidth: true
                Layout.leftMargin: 16
                text: screen.title
                font.pixelSize: 22
                font.weight: Font.Medium
                color: AppTheme.textOnSurface
            }
            IconAction {
                objectName: "refreshButton"
                glyph: "refresh"
                tip: "Refresh"
                onClicked: screenModel.refreshAll()
            }
            IconAction {
                objectName: "uploadSongButton"
                glyph: "add"
                tip: "Upload song"
                onClicked: screenModel.uploadSong()
            }
            IconAction {
                objectName: "logOutButton"
                glyph: "logout"
                tip: "Log out"
                onClicked: screenModel.logOut()
            }
        }
    }

    // One column for both layouts, so that the search field and the list keep their
    // state when the window crosses the breakpoint: on the left 440 wide in the wide
    // layout, centred and at most 800 wide in the narrow one. Heights come from the
    // content item: the page's availableHeight still counts the header, and a column that
    // tall would end under the tab bar, hiding the last row and the list's "Retry".
    ColumnLayout {
        objectName: "listColumn"
        x: screen.wide ? 0 : (screen.availableWidth - width) / 2
        width: screen.wide ? 440 : Math.min(screen.availableWidth, 800)
        height: screen.contentItem.height
        spacing: 12

        QQ.Loader {
            objectName: "listHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: implicitHeight
            active: screen.listHeader !== null
            visible: active
            sourceComponent: screen.listHeader
        }
        SongSearchField {
            Layout.fillWidth: true
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.topMargin: 4
            favorites: screen.favorites
        }
        SongListArea {
            Layout.fillWidth: true
            Layout.fillHeight: true
            screenModel: screen.screenModel
            statusOf: screen.statusOf
        }
    }

    Rectangle {
        objectName: "divider"
        x: 440
        width: 1
        height: screen.contentItem.height
        visible: screen.wide
        color: "#2C2C2C"
    }

    QQ.Loader {
        objectName: "detailPane"
        x: 441
        width: screen.availableWidth - 441
        height: screen.contentItem.height
        active: screen.wide
        // Made by the loader outside this file's context: not a bound component.
        sourceComponent: SongDetailPane {
            screenModel: screen.screenModel // qmllint disable unqualified
        }
    }
}
