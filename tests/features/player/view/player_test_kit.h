#pragma once

#include "features/auth/model/user_model.h"
#include "features/remote/model/remote_device.h"
#include "features/songs/model/song_model.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include <QList>
#include <QObject>
#include <QStringList>

#include <memory>

namespace ostrel::testing {

// The player surfaces' world: a real local server with demo songs, this installation
// signed in with its device channel open, and a second device of the same account that
// records the commands it receives and can publish a playback state.
class PlayerTestKit : public QObject {
    Q_OBJECT
    Q_PROPERTY(int songCount READ songCount CONSTANT)
    Q_PROPERTY(QStringList received READ received NOTIFY receivedChanged)
public:
    struct Options {
        int demoSongs = 3;
        int demoMaxSeconds = 20;
        bool secondDevice = true;
    };
    explicit PlayerTestKit(Options options, QObject *parent = nullptr);
    ~PlayerTestKit() override;

    // False (with the reason in errorText) when the world could not be set up.
    bool ready() const { return m_ready; }
    QString errorText() const { return m_error; }

    StateContainer &container() { return *m_app->container; }
    const QList<SongModel> &songs() const { return m_songs; }
    int songCount() const { return int(m_songs.size()); }
    QString baseUrl() const { return m_server.baseUrl(); }

    Q_INVOKABLE ostrel::SongModel song(int index) const { return m_songs.value(index); }
    // Makes a song current without playing it (waits for the load).
    Q_INVOKABLE bool select(int index) { return selectSong(m_songs.value(index)); }
    bool selectSong(const SongModel &song);
    Q_INVOKABLE void play(int index);
    // Makes the queue `count` songs long, copies of the demo songs under their own ids.
    Q_INVOKABLE void fillQueue(int count);
    Q_INVOKABLE bool pause();
    // Chooses the second device as the one this installation controls.
    Q_INVOKABLE bool controlOtherDevice();
    Q_INVOKABLE void playHere();
    // The second device publishes a state with this volume (and the first song).
    Q_INVOKABLE void publishFromOther(double volume);
    // Commands the second device received, each as "action" or "action value".
    QStringList received() const { return m_received; }
    Q_INVOKABLE void clearReceived();
    Q_INVOKABLE QString otherDeviceName() const;
    // Whether the engine brings songs to a common loudness now.
    Q_INVOKABLE bool engineNormalizes();
    // The "Normalize volume" setting as a new start of the program on this profile reads it.
    Q_INVOKABLE bool normalizesOnNextStart() const;

Q_SIGNALS:
    void receivedChanged();

private:
    bool setUp(const Options &options);

    LocalServer m_server;
    std::unique_ptr<TestApp> m_app;
    std::unique_ptr<TestApp> m_other;
    Subscription m_keepChannel;
    Subscription m_keepOtherChannel;
    QList<SongModel> m_songs;
    QStringList m_received;
    QString m_error;
    bool m_ready = false;
};

} // namespace ostrel::testing
