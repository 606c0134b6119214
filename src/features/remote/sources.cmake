list(APPEND OSTREL_SOURCES
    features/remote/model/remote_command_reading.cpp features/remote/model/remote_command_reading.h
    features/remote/model/remote_device.cpp features/remote/model/remote_device.h
    features/remote/model/remote_message_decoder.cpp features/remote/model/remote_message_decoder.h
    features/remote/model/remote_playback_state.cpp features/remote/model/remote_playback_state.h
    features/remote/model/remote_protocol.cpp features/remote/model/remote_protocol.h
    features/remote/repositories/remote_local_repository.cpp features/remote/repositories/remote_local_repository.h
    features/remote/viewmodel/remote_connection_viewmodel.cpp features/remote/viewmodel/remote_connection_viewmodel.h
    features/remote/viewmodel/remote_output_viewmodel.cpp features/remote/viewmodel/remote_output_viewmodel.h
    features/remote/viewmodel/remote_timers.cpp features/remote/viewmodel/remote_timers.h
    features/remote/viewmodel/playback_transfer_viewmodel.cpp features/remote/viewmodel/playback_transfer_viewmodel.h
    features/remote/viewmodel/remote_receiver_viewmodel.cpp features/remote/viewmodel/remote_receiver_viewmodel.h
    features/remote/view/devices_panel.cpp features/remote/view/devices_panel.h
    features/remote/view/remote_receiver_watch.cpp features/remote/view/remote_receiver_watch.h
)

list(APPEND OSTREL_QML_FILES
    features/remote/view/Devices.qml
    features/remote/view/Outputs.qml
)
