list(APPEND OSTREL_SOURCES
    features/auth/repositories/auth_local_repository.h
)
list(APPEND OSTREL_QML_FILES
    features/auth/view/widgets/AuthGradientButton.qml
)
