# The player's surfaces: the full player, the mini player, the sheets and the waveform.
list(APPEND OSTREL_SOURCES
    features/player/services/bluetooth_settings.cpp features/player/services/bluetooth_settings.h
    features/player/view/player_view_rules.cpp features/player/view/player_view_rules.h
    features/player/view/player_view_state.cpp features/player/view/player_view_state.h
    features/player/view/sound_sheet_state.cpp features/player/view/sound_sheet_state.h
    features/player/view/widgets/waveform.cpp features/player/view/widgets/waveform.h
)
list(APPEND OSTREL_QML_FILES
    features/player/view/screens/PlayerScreen.qml
    features/player/view/widgets/BottomSheet.qml
    features/player/view/widgets/FocusRing.qml
    features/player/view/widgets/InfoTile.qml
    features/player/view/widgets/MusicSlab.qml
    features/player/view/widgets/PlayerIconButton.qml
    features/player/view/widgets/PlayerSheets.qml
    features/player/view/widgets/PlayerView.qml
    features/player/view/widgets/PositionSlider.qml
    features/player/view/widgets/QueueSheet.qml
    features/player/view/widgets/SongArtwork.qml
    features/player/view/widgets/SoundSheet.qml
    features/player/view/widgets/SpeedChip.qml
    features/player/view/widgets/Spinner.qml
)
