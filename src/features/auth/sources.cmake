list(APPEND OSTREL_SOURCES
    features/auth/model/user_model.cpp features/auth/model/user_model.h
    features/auth/repositories/auth_local_repository.cpp features/auth/repositories/auth_local_repository.h
    features/auth/repositories/auth_remote_repository.cpp features/auth/repositories/auth_remote_repository.h
    features/auth/viewmodel/auth_viewmodel.cpp features/auth/viewmodel/auth_viewmodel.h
    features/auth/viewmodel/current_user_notifier.cpp features/auth/viewmodel/current_user_notifier.h
)
list(APPEND OSTREL_QML_FILES
    features/auth/view/screens/LoginScreen.qml
    features/auth/view/screens/SignupScreen.qml
    features/auth/view/widgets/AuthForm.qml
    features/auth/view/widgets/AuthGradientButton.qml
    features/auth/view/widgets/AuthLink.qml
)
