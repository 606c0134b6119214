#pragma once

#include "core/state/qml_holder_watch.h"
#include "features/songs/view/song_list_model.h"

#include <QtQml/qqmlregistration.h>

namespace ostrel {

class PlayQueue;

// The play queue for views: its songs as a list model, shuffle and repeat, and its
// operations. The shell keeps one alive so that the queue advances with no player shown.
class PlayQueueWatch : public ostrel::QmlHolderWatch {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ostrel::SongListModel *songs READ songs CONSTANT)
    Q_PROPERTY(bool shuffle READ shuffle NOTIFY stateChanged)
    Q_PROPERTY(QString repeatName READ repeatName NOTIFY stateChanged)
public:
    explicit PlayQueueWatch(QObject *parent = nullptr);

    SongListModel *songs() { return &m_songs; }
    bool shuffle() const;
    QString repeatName() const;

    Q_INVOKABLE void setQueue(const QList<ostrel::SongModel> &songs);
    Q_INVOKABLE void setQueueFrom(ostrel::SongListModel *model);
    Q_INVOKABLE void next();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void toggleShuffle();
    Q_INVOKABLE void cycleRepeat();
    Q_INVOKABLE void ensureContains(const ostrel::SongModel &song);
    Q_INVOKABLE void playFromQueue(const ostrel::SongModel &song);

Q_SIGNALS:
    void stateChanged();

protected:
    HolderBase *resolve(StateContainer &container) override;

private:
    PlayQueue *queue() const;
    void follow();
    void sync();
    SongListModel m_songs;
    QMetaObject::Connection m_connection;
};

} // namespace ostrel
