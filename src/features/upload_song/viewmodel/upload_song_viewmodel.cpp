/*
 * Runs a song upload as a coroutine that publishes its progress as holder state, and turns that
 * state into a property and signals for QML. The state goes from absent through loading to data or
 * error, or straight to error when nobody is logged in. The watch connects to the holder it
 * resolves, and one slot derives both the loading flag and the outcome signals from each state.
 */
#include "features/upload_song/viewmodel/upload_song_viewmodel.h"

#include "core/color_codec.h"
#include "core/state/state_container.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

namespace ostrel {

using UploadState = AsyncState<Unit>;

UploadSongViewModel::State UploadSongViewModel::build() {
    _songsRepository = watch<SongsRepositoryProvider>();
    _authLocalRepository = watch<AuthLocalRepositoryProvider>();
    return std::nullopt;
}

QCoro::Task<> UploadSongViewModel::uploadSong(QString artist, PickedFile selectedAudio,
                                              QColor selectedColor, PickedFile selectedThumbnail,
                                              QString songName) {
    const std::optional<QString> token = _authLocalRepository->getToken();
    if (!token) {
        setState(UploadState::error(HolderError(notLoggedInText())));
        co_return;
    }
    setState(UploadState::loading());

    // These locals live in the coroutine's frame, so they stay valid across the suspension below,
    // whatever happens to this object's members meanwhile.
    const LiveGuard guard = liveGuard();
    StateContainer *container = this->container();
    const Subscription keepAlive = container->observeHolder(this);
    const std::shared_ptr<SongsRepository> repository = _songsRepository;
    const Result<QJsonObject> result =
        co_await repository->uploadSong(artist, colorToHex(selectedColor), std::move(selectedAudio),
                                        std::move(selectedThumbnail), songName, *token);
    // Past the suspension the holder may be gone, so no member may be touched before this check.
    if (!guard.isLive())
        co_return;
    if (result.isFailure()) {
        setState(UploadState::error(HolderError(result.failure().message())));
        co_return;
    }
    setState(UploadState::data(Unit{}));
    // Reached on success only: a failed upload leaves the lists as they are.
    container->invalidateAll<SongList>();
}

// ---- UploadSongViewModelWatch ----

UploadSongViewModelWatch::UploadSongViewModelWatch(QObject *parent)
    : QmlHolderWatch(parent) {
    connect(this, &QmlHolderWatch::holderChanged, this, &UploadSongViewModelWatch::onStateReplaced);
}

HolderBase *UploadSongViewModelWatch::resolve(StateContainer &container) {
    UploadSongViewModel *holder = container.holder<UploadSongViewModel>();
    // Resolving may run again; without this, an earlier connection would stay and deliver states
    // twice.
    disconnect(m_connection);
    m_connection = connect(holder, &HolderBase::stateReplaced, this,
                           &UploadSongViewModelWatch::onStateReplaced);
    return holder;
}

UploadSongViewModel *UploadSongViewModelWatch::viewModel() const {
    return static_cast<UploadSongViewModel *>(currentHolder());
}

// Runs both when the watch changes holder and when the holder replaces its state; sender() tells
// the two apart.
void UploadSongViewModelWatch::onStateReplaced() {
    UploadSongViewModel *holder = viewModel();
    if (!holder || holder->isDisposed() || !holder->hasState() || holder->buildError())
        return;
    const auto &state = holder->state();
    const bool loading = state && state->isLoading();
    if (loading != m_loading) {
        // Stored before the signal, so that a binding reading it in response sees the new value.
        m_loading = loading;
        Q_EMIT loadingChanged();
    }
    // Only a new state is news; meeting a holder that already settled is not.
    if (sender() != holder || !state || state->isLoading())
        return;
    if (state->hasError())
        Q_EMIT errorRaised(state->errorMessage());
    else
        Q_EMIT uploaded();
}

} // namespace ostrel
