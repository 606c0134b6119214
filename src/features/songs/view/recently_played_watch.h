#pragma once

#include "core/state/subscription.h"
#include "features/songs/view/song_list_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// The recently played songs of the signed-in user, as a list model.
class RecentlyPlayedWatch : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ostrel::SongListModel *songs READ songs CONSTANT)
public:
    using QObject::QObject;
    void classBegin() override {}
    void componentComplete() override;

    SongListModel *songs() { return &m_songs; }

private:
    SongListModel m_songs;
    Subscription m_subscription;
};

} // namespace ostrel
