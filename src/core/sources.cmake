list(APPEND OSTREL_SOURCES
    core/background_audio/audio_engine.cpp core/background_audio/audio_engine.h
    core/background_audio/coroutine_wakeup.h
    core/background_audio/mpv_audio_engine.cpp core/background_audio/mpv_audio_engine.h
    core/background_audio/mpv_library.cpp core/background_audio/mpv_library.h
    core/background_audio/play_status.cpp core/background_audio/play_status.h
    core/background_audio/value_stream.h
    core/color_codec.cpp core/color_codec.h
    core/constants/server_constats.h
    core/failure/failure.cpp core/failure/failure.h
    core/network/http_client.cpp core/network/http_client.h
    core/network/server_origin.cpp core/network/server_origin.h
    core/json/json_read.cpp core/json/json_read.h
    core/json/ordered_json.cpp core/json/ordered_json.h
    core/desktop/desktop_window.cpp core/desktop/desktop_window.h
    core/desktop/qt_tray_service.cpp core/desktop/qt_tray_service.h
    core/desktop/qt_window_service.cpp core/desktop/qt_window_service.h
    core/desktop/scene_graph_choice.cpp core/desktop/scene_graph_choice.h
    core/desktop/termination_request.cpp core/desktop/termination_request.h
    core/desktop/window_service.h
    core/preferences/file_preference_store.cpp core/preferences/file_preference_store.h
    core/preferences/preference_store.h
    core/responsive.h
    core/router/router.cpp core/router/router.h
    core/security/data_protection.cpp core/security/data_protection.h
    core/state/async_state.h
    core/state/blocking_wait.h
    core/state/detached_task.h
    core/state/on_worker_thread.h
    core/state/qml_holder_watch.cpp core/state/qml_holder_watch.h
    core/state/state_container.cpp core/state/state_container.h
    core/state/state_holder.h
    core/state/subscription.h
    core/state/task_nodiscard.h
    core/utils.cpp core/utils.h
    core/widgets/field_validation.h
    core/widgets/snackbar_presenter.cpp core/widgets/snackbar_presenter.h
)

set_source_files_properties(core/theme/AppTheme.qml PROPERTIES QT_QML_SINGLETON_TYPE TRUE)
list(APPEND OSTREL_QML_FILES
    core/theme/AppTheme.qml
    core/router/RoutePageView.qml
    core/router/RouterView.qml
    core/widgets/BrandHeader.qml
    core/widgets/BrandLogo.qml
    core/widgets/ContentWidth.qml
    core/widgets/ListRow.qml
    core/widgets/CustomField.qml
    core/widgets/AppLoader.qml
    core/widgets/SnackbarArea.qml
    core/widgets/ShortcutToolTip.qml
    core/widgets/SplashScreen.qml
)
