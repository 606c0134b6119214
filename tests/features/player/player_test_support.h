#pragma once

#include "support/local_server.h"

#include "core/state/state_container.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "features/songs/model/song_model.h"

#include <QCoro/QCoroTask>

#include <exception>
#include <memory>
#include <vector>

namespace ostrel::testing {

// A song record with the given id; its audio address is `url` when given.
SongModel songFor(const QString &id, const QString &url = QString());

// An operation started in the background, to be checked once it ends.
struct Running {
    bool done = false;
    std::exception_ptr error;
};
std::shared_ptr<Running> startTask(QCoro::Task<> task);

// The remote mirror with states that the test pushes, and no device channel behind it.
class TestRemotePlayback : public RemotePlayback {
public:
    void push(std::optional<RemotePlaybackState> state) { setState(std::move(state)); }

protected:
    std::optional<RemotePlaybackState> build() override { return std::nullopt; }
};

// The remote target without a device channel behind it.
class TestRemoteOutput : public RemoteOutput {
public:
    void choose(std::optional<QString> deviceId) { setState(std::move(deviceId)); }

protected:
    std::optional<QString> build() override { return std::nullopt; }
};

} // namespace ostrel::testing

namespace ostrel::testing {

// The first `count` songs of a demo server's catalogue, read with a new account.
QList<SongModel> demoSongs(LocalServer &server, int count);

// Overrides for a player with no device channel behind it: the remote target and the
// mirror are the test's to set (TestRemoteOutput, TestRemotePlayback); `more` follow.
std::vector<Override> withoutDeviceChannel(std::vector<Override> more = {});

} // namespace ostrel::testing
