#pragma once

#include "core/state/qml_holder_watch.h"
#include "features/songs/view/song_list_model.h"
#include "features/songs/viewmodel/song_list_viewmodel.h"

#include <QPointer>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// Observes the song list of one search text in one scope while it exists, and
// shows it as a list model with its loading and error flags.
class SongListWatch : public ostrel::QmlHolderWatch {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY keyChanged)
    Q_PROPERTY(bool favorites READ favorites WRITE setFavorites NOTIFY keyChanged)
    Q_PROPERTY(ostrel::SongListModel *songs READ songs CONSTANT)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool hasData READ hasData NOTIFY stateChanged)
    Q_PROPERTY(QString errorText READ errorText NOTIFY stateChanged)
    Q_PROPERTY(bool hasMore READ hasMore NOTIFY stateChanged)
    Q_PROPERTY(bool isLoadingMore READ isLoadingMore NOTIFY stateChanged)
    Q_PROPERTY(QString loadMoreError READ loadMoreError NOTIFY stateChanged)
public:
    explicit SongListWatch(QObject *parent = nullptr);

    QString searchText() const { return m_key.first; }
    void setSearchText(const QString &text);
    bool favorites() const { return m_key.second == SongScope::favorites; }
    void setFavorites(bool favorites);
    SongListModel *songs() { return &m_songs; }

    bool loading() const;
    bool hasData() const;
    // The error of the list itself (the first page); load-more errors are apart.
    QString errorText() const;
    bool hasMore() const;
    bool isLoadingMore() const;
    QString loadMoreError() const;

    Q_INVOKABLE void loadMore();
    // Builds the list again from its first page.
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void keyChanged();
    void stateChanged();

protected:
    HolderBase *resolve(StateContainer &container) override;

private:
    SongList *list() const;
    void follow();
    void sync();

    SongList::Key m_key{QString(), SongScope::all};
    SongListModel m_songs;
    QMetaObject::Connection m_connection;
};

} // namespace ostrel
