list(APPEND OSTREL_QML_FILES
    features/library/view/LibraryScreen.qml
)
