#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/subscription.h"
#include "features/playlists/model/playlist_model.h"
#include "features/playlists/view/playlist_rows_model.h"
#include "features/songs/view/songs_screen_rules.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

class StateContainer;

// The row that a row dragged `offset` pixels from its place lands on, among `count` rows
// `rowHeight` tall: the row its centre is over, the first or last beyond either end.
int droppedRow(int row, qreal offset, qreal rowHeight, int count);

// What the playlist screen shows and does, for one playlist: while it exists it observes
// the playlist's songs and playback. Edits show at once; a refused one comes back and
// its text is shown in the snackbar.
class PlaylistScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    // The playlist as the screen was opened with it, shown until its own load is in.
    Q_PROPERTY(
        ostrel::PlaylistModel playlist READ playlist WRITE setPlaylist NOTIFY playlistChanged)
    Q_PROPERTY(ostrel::PlaylistEntryRowsModel *entries READ entries CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // Every song is in: until then the first pages show, and nothing plays or changes.
    Q_PROPERTY(bool complete READ complete NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(ostrel::SongPlayback playback READ playback NOTIFY playbackChanged)

public:
    explicit PlaylistScreenModel(QObject *parent = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    PlaylistModel playlist() const { return m_playlist; }
    void setPlaylist(const PlaylistModel &playlist);
    PlaylistEntryRowsModel *entries() { return &m_entries; }
    bool loading() const { return m_loading; }
    bool complete() const { return m_complete; }
    QString errorText() const { return m_errorText; }
    SongPlayback playback() const { return m_playback; }

    // The playlist as the queue from its first song, shuffle off.
    Q_INVOKABLE void play();
    // The playlist as the queue, shuffled, from a song drawn at random.
    Q_INVOKABLE void shufflePlay();
    // The playlist as the queue from this row's song (or the song paused and resumed).
    Q_INVOKABLE void playRow(int row);
    Q_INVOKABLE void rename(const QString &name);
    Q_INVOKABLE void removeRow(int row);
    // Moves the row by `delta` places; the row it lands on (the same at either end).
    Q_INVOKABLE int moveRow(int row, int delta);
    // Moves a row dragged `offset` pixels down (up when negative) from its place, rows
    // being `rowHeight` tall, as moveRow does; the row it lands on.
    Q_INVOKABLE int dropRow(int row, qreal offset, qreal rowHeight);
    // Removes the playlist; `closed` follows at once, and the snackbar if it is refused.
    Q_INVOKABLE void deletePlaylist();
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void playlistChanged();
    void stateChanged();
    void playbackChanged();
    void closed();

private:
    void subscribe();
    void updatePlayback();
    void startPlaying(int first, bool shuffle);
    static QCoro::Task<> _play(StateContainer *container, QList<SongModel> songs, SongModel song,
                               bool shuffle);
    static QCoro::Task<> _showFailure(StateContainer *container,
                                      QCoro::Task<std::optional<QString>> edit);

    StateContainer *m_container = nullptr;
    PlaylistModel m_playlist;
    PlaylistEntryRowsModel m_entries;
    bool m_loading = true;
    bool m_complete = false;
    QString m_errorText;
    std::optional<SongModel> m_current;
    std::optional<EngineState> m_engine;
    SongPlayback m_playback;
    Subscription m_songsSubscription;
    Subscription m_currentSubscription;
    Subscription m_engineSubscription;
};

} // namespace ostrel
