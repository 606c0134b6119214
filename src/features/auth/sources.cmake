list(APPEND OSTREL_SOURCES
    features/auth/model/user_model.cpp features/auth/model/user_model.h
    features/auth/repositories/auth_local_repository.cpp features/auth/repositories/auth_local_repository.h
    features/auth/repositories/auth_remote_repository.cpp features/auth/repositories/auth_remote_repository.h
    features/auth/viewmodel/current_user_notifier.cpp features/auth/viewmodel/current_user_notifier.h
)
list(APPEND OSTREL_QML_FILES
    features/auth/view/widgets/AuthGradientButton.qml
)
