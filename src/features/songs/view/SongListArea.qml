import QtQuick as QQ
import QtQuick
import QtQuick.Controls
import Ostrel

// The list area of the songs screen: the shared loader only for a list without earlier
// state, the error with "Retry", the home page, the rows, or the empty texts.
Item {
    id: area

    required property SongsScreenModel screenModel
    required property var statusOf

    QQ.Loader {
        id: content
        anchors.fill: parent
        sourceComponent: {
            switch (area.screenModel.area) {
            case SongsView.Loader: return loading;
            case SongsView.Error: return failure;
            case SongsView.HomePage: return home;
            case SongsView.Rows: return rows;
            case SongsView.CentredText: return centred;
            default: return emptyLibrary;
            }
        }
    }

    // Pulling works on whichever list is shown; "Refresh" shows the same indicator.
    RefreshIndicator {
        anchors.fill: parent
        flickable: content.item instanceof Flickable ? content.item as Flickable : null
        refreshing: area.screenModel.refreshing
        onRefreshRequested: area.screenModel.refresh()
    }

    // The loader makes these outside this file's context, so they cannot be bound components
    // (they fail to load); they read the area's ids as plain components do, which qmllint
    // reports.
    // qmllint disable unqualified
    Component {
        id: loading
        AppLoader {}
    }
    Component {
        id: failure
        Item {
            Column {
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                spacing: 8

                Text {
                    objectName: "listErrorText"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: area.screenModel.errorText
                    wrapMode: Text.Wrap
                    maximumLineCount: 4
                    elide: Text.ElideRight
                    horizontalAlignment: Text.AlignHCenter
                    color: AppTheme.textOnSurface
                }
                Button {
                    objectName: "listRetryButton"
                    anchors.horizontalCenter: parent.horizontalCenter
                    text: "Retry"
                    flat: true
                    onClicked: area.screenModel.retry()
                }
            }
        }
    }
    Component {
        id: home
        HomePage {
            screenModel: area.screenModel
            statusOf: area.statusOf
        }
    }
    Component {
        id: rows
        SongRows {
            screenModel: area.screenModel
            statusOf: area.statusOf
        }
    }
    Component {
        id: centred
        Item {
            Text {
                objectName: "centredText"
                textFormat: Text.PlainText
                anchors.centerIn: parent
                width: Math.min(parent.width - 32, 480)
                text: area.screenModel.centredText
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignHCenter
                color: AppTheme.textOnSurface
            }
        }
    }
    Component {
        id: emptyLibrary
        ListView {
            objectName: "emptyLibrary"
            clip: true
            flickableDirection: Flickable.VerticalFlick
            boundsBehavior: Flickable.DragOverBounds
            model: 1
            delegate: Column {
                required property int index
                width: ListView.view.width
                topPadding: 32
                spacing: 24

                Text {
                    objectName: "centredText"
                    textFormat: Text.PlainText
                    width: parent.width
                    text: area.screenModel.centredText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    color: AppTheme.textOnSurface
                }
                UploadEntry {
                    width: parent.width
                    onClicked: area.screenModel.uploadSong()
                }
            }
        }
    }
    // qmllint enable unqualified
}
