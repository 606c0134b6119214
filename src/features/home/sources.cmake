list(APPEND OSTREL_QML_FILES
    features/home/view/HomeScreen.qml
)
