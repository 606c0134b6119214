#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/background_audio/play_status.h"
#include "core/state/async_state.h"
#include "features/songs/model/song_model.h"
#include "features/songs/model/song_scope.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// What the list area of the songs screen shows, and what ends its rows.
namespace SongsScreenKinds {
Q_NAMESPACE
QML_NAMED_ELEMENT(SongsView)

enum class Area {
    Loader,       // no earlier state to show while the first page loads
    Error,        // the error text with "Retry"
    HomePage,     // recently played grid, "Latest today" and the carousel
    Rows,         // the song rows
    CentredText,  // the empty or no-match text
    EmptyLibrary, // the empty text followed by the upload entry
};
Q_ENUM_NS(Area)

enum class Trailing {
    None,
    Upload,        // everything loaded, on the library
    Progress,      // asks for the next page once it is built
    LoadMoreError, // the load-more error with "Retry"
};
Q_ENUM_NS(Trailing)

// A song's play status as the rows and cards show it.
enum class Status { Playing, Waiting, Stopped };
Q_ENUM_NS(Status)
} // namespace SongsScreenKinds

using ListArea = SongsScreenKinds::Area;
using TrailingEntry = SongsScreenKinds::Trailing;

// The library hides a song as soon as it is unmarked here (its override is false),
// before the list is fetched again; a song without an override stays. Home shows all.
QList<SongModel> visibleSongs(const QList<SongModel> &loaded, SongScope scope,
                              const QHash<QString, bool> &favoriteOverrides);

// Only a list with no earlier state shows the loader: during a reload the last data or
// error stays on screen.
ListArea listAreaOf(const AsyncState<SongListState> &list, qsizetype visibleCount, SongScope scope,
                    const QString &searchText);

// The centred text of a list with no visible song.
QString emptyListText(const QString &searchText, const QString &emptyText);

// The entry after the last row: only with a next page, or on the library.
TrailingEntry trailingEntryOf(const SongListState &list, SongScope scope);

// The play status of every song relative to playback: only the current song plays or
// waits. The rows and cards ask it for their song's id.
class SongPlayback {
    Q_GADGET
    QML_VALUE_TYPE(songPlayback)
public:
    SongPlayback() = default;
    SongPlayback(QString currentSongId, SongsScreenKinds::Status currentStatus)
        : m_currentSongId(std::move(currentSongId))
        , m_currentStatus(currentStatus) {}

    Q_INVOKABLE ostrel::SongsScreenKinds::Status statusOf(const QString &songId) const {
        return !m_currentSongId.isEmpty() && songId == m_currentSongId
                   ? m_currentStatus
                   : SongsScreenKinds::Status::Stopped;
    }
    bool operator==(const SongPlayback &) const = default;

private:
    QString m_currentSongId;
    SongsScreenKinds::Status m_currentStatus = SongsScreenKinds::Status::Stopped;
};

// A song's status relative to playback: only the current song plays or waits, and only
// while playback is wanted (the playing flag), by the engine's phase.
PlayStatus statusOf(const SongModel &song, const std::optional<SongModel> &current,
                    const std::optional<EngineState> &engine);
SongsScreenKinds::Status rowStatus(PlayStatus status);

// The recently played grid: as many columns as fit tiles at most 200 wide with 8 between
// them (at least one).
int recentlyPlayedColumns(qreal width);

class SongsLayout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    static constexpr qreal kTileMaxWidth = 200;
    static constexpr qreal kTileSpacing = 8;
    Q_INVOKABLE int gridColumns(qreal width) const { return recentlyPlayedColumns(width); }
};

} // namespace ostrel
