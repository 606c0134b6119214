list(APPEND OSTREL_SOURCES
    features/upload_song/services/file_picker.cpp features/upload_song/services/file_picker.h
    features/upload_song/viewmodel/upload_song_viewmodel.cpp features/upload_song/viewmodel/upload_song_viewmodel.h
    features/upload_song/view/screens/upload_song_form.cpp features/upload_song/view/screens/upload_song_form.h
    features/upload_song/view/widgets/color_picker_model.cpp features/upload_song/view/widgets/color_picker_model.h
    features/upload_song/view/widgets/rounded_image.cpp features/upload_song/view/widgets/rounded_image.h
)
list(APPEND OSTREL_QML_FILES
    features/upload_song/view/screens/UploadSongScreen.qml
    features/upload_song/view/widgets/AudioWave.qml
    features/upload_song/view/widgets/ColorPicker.qml
    features/upload_song/view/widgets/ColorWheelView.qml
    features/upload_song/view/widgets/SwatchRow.qml
    features/upload_song/view/widgets/ThumbnailArea.qml
)
