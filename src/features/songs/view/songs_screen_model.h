#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/subscription.h"
#include "features/songs/model/song_model.h"
#include "features/songs/model/song_scope.h"
#include "features/songs/view/song_list_model.h"
#include "features/songs/view/songs_screen_rules.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

#include <QColor>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace ostrel {

class StateContainer;

// Everything the songs screen of one scope shows, derived from the holders it watches,
// and its actions. The screen itself keeps no state: while this element exists it
// observes the search text, the list of (search text, scope), the favourite overrides,
// the recently played songs (home only), the selected song and playback.
class SongsScreenModel : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool favorites READ favorites WRITE setFavorites NOTIFY scopeChanged)
    Q_PROPERTY(QString emptyText READ emptyText WRITE setEmptyText NOTIFY listChanged)
    // The wide layout (decided by the view with the breakpoint): opening a song selects it.
    Q_PROPERTY(bool wide READ wide WRITE setWide NOTIFY wideChanged)

    Q_PROPERTY(QString searchText READ searchText NOTIFY searchTextChanged)
    Q_PROPERTY(ostrel::SongsScreenKinds::Area area READ area NOTIFY listChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY listChanged)
    Q_PROPERTY(QString centredText READ centredText NOTIFY listChanged)
    Q_PROPERTY(ostrel::SongsScreenKinds::Trailing trailing READ trailing NOTIFY listChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY listChanged)
    Q_PROPERTY(QString loadMoreError READ loadMoreError NOTIFY listChanged)
    // Rows: the visible songs. Carousel: every loaded song. Grid: the recently played.
    Q_PROPERTY(ostrel::SongListModel *visibleSongs READ visibleSongs CONSTANT)
    Q_PROPERTY(ostrel::SongListModel *allSongs READ allSongs CONSTANT)
    Q_PROPERTY(ostrel::SongListModel *recentSongs READ recentSongs CONSTANT)
    // A pull or the "Refresh" action is waiting for the new first page.
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)

    // The detail pane's song: the selected one, else the current one.
    Q_PROPERTY(bool hasDetailSong READ hasDetailSong NOTIFY selectionChanged)
    Q_PROPERTY(ostrel::SongModel detailSong READ detailSong NOTIFY selectionChanged)
    // Changes only when another song is shown, so that the pane's view is made afresh.
    Q_PROPERTY(QString detailSongId READ detailSongId NOTIFY detailSongIdChanged)
    // The highlighted row's song id, in the wide layout only.
    Q_PROPERTY(QString highlightedId READ highlightedId NOTIFY selectionChanged)
    // What the rows and cards ask for their play status.
    Q_PROPERTY(ostrel::SongPlayback playback READ playback NOTIFY playbackChanged)
    // The background's tint: the current song's colour on home, transparent otherwise.
    Q_PROPERTY(QColor tint READ tint NOTIFY playbackChanged)

public:
    explicit SongsScreenModel(QObject *parent = nullptr);
    ~SongsScreenModel() override;
    void classBegin() override {}
    void componentComplete() override;

    bool favorites() const { return m_scope == SongScope::favorites; }
    void setFavorites(bool favorites);
    SongScope scope() const { return m_scope; }
    QString emptyText() const { return m_emptyText; }
    void setEmptyText(const QString &text);
    bool wide() const { return m_wide; }
    void setWide(bool wide);

    QString searchText() const { return m_searchText; }
    ListArea area() const { return m_area; }
    QString errorText() const { return m_errorText; }
    QString centredText() const { return emptyListText(m_searchText, m_emptyText); }
    TrailingEntry trailing() const { return m_trailing; }
    bool hasMore() const { return m_hasMore; }
    QString loadMoreError() const { return m_loadMoreError; }
    SongListModel *visibleSongs() { return &m_visible; }
    SongListModel *allSongs() { return &m_all; }
    SongListModel *recentSongs() { return &m_recent; }
    bool refreshing() const { return m_refreshing; }

    bool hasDetailSong() const { return detailSongOrNone().has_value(); }
    SongModel detailSong() const { return detailSongOrNone().value_or(SongModel()); }
    QString highlightedId() const;
    QString detailSongId() const { return m_detailSongId; }
    SongPlayback playback() const { return m_playback; }
    QColor tint() const;

    // Wide: shows the song in the detail pane. Narrow: opens the player page with it.
    Q_INVOKABLE void openSong(const ostrel::SongModel &song);
    // Selects the song, makes the list it was shown in the queue and plays it (or toggles
    // it when it is the current one). A carousel card plays within every loaded song; a
    // row within the visible rows.
    Q_INVOKABLE void playSong(const ostrel::SongModel &song, bool fromCarousel);
    // The list area's "Retry": fetches the list again, keeping what is shown meanwhile.
    Q_INVOKABLE void retry();
    Q_INVOKABLE void loadMore();
    // Pull to refresh: this list again from its first page; `refreshing` until it is in.
    Q_INVOKABLE void refresh();
    // The "Refresh" action: every list again, and `refreshing` until this one is in.
    Q_INVOKABLE void refreshAll();
    Q_INVOKABLE void uploadSong();
    Q_INVOKABLE void logOut();

Q_SIGNALS:
    void scopeChanged();
    void wideChanged();
    void listChanged();
    // A new search text is a new list, shown from its top.
    void searchTextChanged();
    void refreshingChanged();
    void selectionChanged();
    void detailSongIdChanged();
    void playbackChanged();
    // "Could not play this song: " and the error.
    void playFailed(const QString &message);

private:
    SongList::Key listKey() const { return {m_searchText, m_scope}; }
    void subscribe();
    void followList();
    void updateList();
    void setRefreshing(bool refreshing);
    QCoro::Task<> refreshList(bool everyList);
    std::optional<SongModel> detailSongOrNone() const;
    void announceSelection();
    void updatePlayback();
    QCoro::Task<> _playSong(SongModel song, QList<SongModel> list);

    SongScope m_scope = SongScope::all;
    QString m_emptyText;
    bool m_wide = false;
    StateContainer *m_container = nullptr;

    QString m_searchText;
    QPointer<SongList> m_list;
    QMetaObject::Connection m_listConnection;
    QHash<QString, bool> m_overrides;
    std::optional<SongModel> m_selected;
    std::optional<SongModel> m_current;
    QString m_detailSongId;
    SongPlayback m_playback;

    ListArea m_area = ListArea::Loader;
    QString m_errorText;
    TrailingEntry m_trailing = TrailingEntry::None;
    bool m_hasMore = false;
    QString m_loadMoreError;
    SongListModel m_visible;
    SongListModel m_all;
    SongListModel m_recent;
    bool m_refreshing = false;
    int m_refreshRuns = 0;

    Subscription m_searchSubscription;
    Subscription m_listSubscription;
    Subscription m_favoritesSubscription;
    Subscription m_recentSubscription;
    Subscription m_selectedSubscription;
    Subscription m_currentSubscription;
    Subscription m_engineSubscription;
    std::optional<EngineState> m_engine;
};

} // namespace ostrel
