/*
 * Keeps the loudness choice in three places: this holder's state, the engine's target and the
 * preference store. Building reads the store and sets the engine; a change updates state and
 * engine first and then writes in the background.
 */
#include "features/player/viewmodel/normalize_volume.h"

#include "core/state/detached_task.h"
#include "core/state/state_container.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/songs/repositories/songs_local_repository.h"

namespace ostrel {

namespace {

std::shared_ptr<PreferenceStore> storeOf(const std::shared_ptr<SongsLocalRepository> &songs) {
    return songs ? songs->store() : nullptr;
}

// Takes the store by value, so the coroutine holds its own reference after set() has returned.
QCoro::Task<> persist(std::shared_ptr<PreferenceStore> store, bool on) {
    const QString key = QString::fromLatin1(NormalizeVolume::kKey);
    const QString value = on ? QStringLiteral("on") : QStringLiteral("off");
    co_await store->setString(key, value);
}

} // namespace

bool NormalizeVolume::build() {
    bool on = true;
    try {
        // Only the exact text "off" turns it off; a key never written leaves it on.
        if (const auto store = storeOf(read<SongsLocalRepositoryProvider>()))
            on = store->getString(QString::fromLatin1(kKey)) != QStringLiteral("off");
    } catch (const HolderError &) {
        // A container without a preference store: the default, kept for this run only.
    }
    // The value is passed along because build() has not yet returned a state to read.
    apply(on);
    return on;
}

void NormalizeVolume::set(bool on) {
    if (hasState() && state() == on)
        return;
    setState(on);
    apply(on);
    try {
        if (const auto store = storeOf(read<SongsLocalRepositoryProvider>()))
            startDetached(persist(store, on), "Keeping the volume normalisation");
    } catch (const HolderError &) {
        // No preference store: the choice holds for this run.
    }
}

void NormalizeVolume::apply(bool on) {
    if (const std::shared_ptr<AudioEngine> &engine = read<AudioPlayer>())
        engine->setLoudnessTarget(on ? std::optional<double>(kTargetLufs) : std::nullopt);
}

} // namespace ostrel
