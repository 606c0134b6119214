#pragma once

#include "core/state/subscription.h"
#include "features/playlists/model/playlist_model.h"
#include "features/playlists/view/playlist_rows_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

namespace ostrel {

class StateContainer;

// The account's playlists wherever they are listed (the Library tab, the "Add to
// playlist…" picker), and what can be done from there. While it exists it observes
// the list; failures are shown in the snackbar with the server's text.
class PlaylistsPanelModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ostrel::PlaylistRowsModel *playlists READ playlists CONSTANT)
    // Nothing to show yet: the first load runs.
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    // The load failed and nothing is shown; with a "Retry".
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)

public:
    explicit PlaylistsPanelModel(QObject *parent = nullptr);
    void classBegin() override {}
    void componentComplete() override;

    PlaylistRowsModel *playlists() { return &m_rows; }
    bool loading() const { return m_loading; }
    QString errorText() const { return m_errorText; }

    Q_INVOKABLE void retry();
    // Creates the playlist; `created` follows on success.
    Q_INVOKABLE void createPlaylist(const QString &name);
    // Adds the song at the end of the playlist and says so.
    Q_INVOKABLE void addSong(const QString &playlistId, const QString &playlistName,
                             const ostrel::SongModel &song);
    // A new playlist holding the song.
    Q_INVOKABLE void createWithSong(const QString &name, const ostrel::SongModel &song);

Q_SIGNALS:
    void stateChanged();
    void created(const ostrel::PlaylistModel &playlist);

private:
    QCoro::Task<> _create(QString name, std::optional<SongModel> song);
    static QCoro::Task<> _add(StateContainer *container, QString playlistId, QString playlistName,
                              SongModel song);

    StateContainer *m_container = nullptr;
    PlaylistRowsModel m_rows;
    bool m_loading = true;
    QString m_errorText;
    Subscription m_subscription;
};

} // namespace ostrel
