pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Ostrel

// "/upload": a new song from the computer: thumbnail, audio file, artist, name and colour.
Rectangle {
    id: screen

    color: AppTheme.background

    // Every field shows its message, so each is validated before the results are combined.
    function validateForm(): bool {
        const audioValid = form.hasAudio || pickSongField.validate();
        const artistValid = artistField.validate();
        const songNameValid = songNameField.validate();
        return audioValid && artistValid && songNameValid;
    }

    function uploadSong() {
        form.uploadSong(validateForm(), artistField.text, songNameField.text, viewModel);
    }

    function resetForm() {
        songNameField.text = "";
        artistField.text = "";
        form.resetForm();
    }

    UploadSongViewModelWatch {
        id: viewModel
        onUploaded: {
            App.showSnackbar("Song uploaded successfully!");
            screen.resetForm();
        }
        onErrorRaised: message => App.showSnackbar(message)
    }

    UploadSongForm {
        id: form
    }

    Item {
        id: topBar
        width: parent.width
        height: 56

        ToolButton {
            objectName: "backButton"
            anchors.left: parent.left
            anchors.leftMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            contentItem: Text {
                textFormat: Text.PlainText
                text: "arrow_back"
                color: AppTheme.textOnSurface
                font.family: AppTheme.iconFont
                font.pixelSize: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Accessible.name: ToolTip.text
            ToolTip.text: "Back"
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: App.router.pop()
        }
        Text {
            textFormat: Text.PlainText
            anchors.centerIn: parent
            text: "Upload Song"
            color: AppTheme.textOnSurface
            font.pixelSize: 22
        }
        ToolButton {
            objectName: "uploadButton"
            anchors.right: parent.right
            anchors.rightMargin: 4
            anchors.verticalCenter: parent.verticalCenter
            enabled: !viewModel.loading
            contentItem: Text {
                textFormat: Text.PlainText
                text: "check"
                color: parent.enabled ? AppTheme.textOnSurface : AppTheme.tabInactive
                font.family: AppTheme.iconFont
                font.pixelSize: 24
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
            }
            Accessible.name: ToolTip.text
            ToolTip.text: "Upload the song"
            ToolTip.visible: hovered
            ToolTip.delay: 500
            onClicked: screen.uploadSong()
        }
    }

    AppLoader {
        objectName: "uploadLoader"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: viewModel.loading
    }

    Flickable {
        id: scroller
        objectName: "uploadForm"
        anchors.top: topBar.bottom
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        visible: !viewModel.loading
        clip: true
        contentWidth: width
        contentHeight: body.height + 40
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {}

        ContentWidth {
            id: body
            x: 20
            y: 20
            width: scroller.width - 40
            maxWidth: 600

            Column {
                width: parent.width

                ThumbnailArea {
                    objectName: "thumbnailArea"
                    width: parent.width
                    height: 150
                    hasImage: form.hasThumbnail
                    image: form.thumbnailImage
                    onTapped: form.selectImage()
                }
                Item { width: 1; height: 40 }
                CustomField {
                    id: pickSongField
                    objectName: "pickSongField"
                    width: parent.width
                    visible: !form.hasAudio
                    hintText: "Pick Song"
                    readOnly: true
                    // Shown again after a reset, it starts without a message.
                    onVisibleChanged: if (visible) errorText = ""
                    onTapped: form.selectAudio()
                    // The read-only text passes Return on to the field.
                    Keys.onReturnPressed: form.selectAudio()
                    Keys.onEnterPressed: form.selectAudio()
                }
                AudioWave {
                    objectName: "audioWave"
                    width: parent.width
                    visible: form.hasAudio
                    path: form.audioPath
                }
                Item { width: 1; height: 20 }
                CustomField {
                    id: artistField
                    objectName: "artistField"
                    width: parent.width
                    hintText: "Artist Name"
                }
                Item { width: 1; height: 20 }
                CustomField {
                    id: songNameField
                    objectName: "songNameField"
                    width: parent.width
                    hintText: "Song Name"
                }
                Item { width: 1; height: 20 }
                ColorPicker {
                    objectName: "colorPicker"
                    width: parent.width
                    color: form.selectedColor
                    onColorPicked: color => form.selectedColor = color
                }
            }
        }
    }
}
