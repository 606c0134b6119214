#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/state_holder.h"
#include "features/remote/model/remote_device.h"
#include "features/remote/viewmodel/remote_timers.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <memory>
#include <optional>
#include <variant>

namespace ostrel {

class RemoteConnection;

// Makes this device playable from the account's other devices: it carries out their
// commands on the local engine, current song and queue, and publishes this device's
// playback state whenever something the payload shows changes. A device either plays
// or controls: while this client controls another device it publishes nothing and obeys
// nobody, except a "play" from that very device, which hands its playback over here and
// ends the control. It has no state; it exists for its listeners, kept alive by the shell.
class RemoteReceiver : public StateHolder<std::monostate> {
public:
    static constexpr auto kName = "remoteReceiverProvider";
    static constexpr bool kKeepAlive = true;
    // Position reports publish at most this often, and only while playing.
    static constexpr std::chrono::microseconds kPositionPublishInterval{1'000'000};

protected:
    std::monostate build() override;

private:
    bool controlling();
    void publish();
    QCoro::Task<> _receive(RemoteCommand command);
    // Throws when the command's data or an operation fails; publishes on success.
    QCoro::Task<> execute(RemoteCommand command);
    void _onPosition();

    RemoteConnection *_connection = nullptr;
    std::shared_ptr<AudioEngine> _engine;
    std::shared_ptr<RemoteTimers> _clock;
    QString _baseUrl;
    // None stands for the epoch: the first position report always counts.
    std::optional<std::chrono::microseconds> _lastPositionPublish;
};

} // namespace ostrel
