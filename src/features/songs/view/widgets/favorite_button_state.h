#pragma once

#include "core/state/subscription.h"
#include "features/songs/model/song_model.h"

#include <QColor>
#include <QObject>
#include <QQmlParserStatus>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

namespace ostrel {

// What a favourite button shows for its song: the song's effective favourite
// value, followed from favoritesProvider and announced only when it changes.
class FavoriteButtonState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ostrel::SongModel song READ song WRITE setSong NOTIFY songChanged)
    Q_PROPERTY(bool favorite READ favorite NOTIFY favoriteChanged)
    Q_PROPERTY(QString tooltip READ tooltip NOTIFY favoriteChanged)
public:
    using QObject::QObject;
    void classBegin() override {}
    void componentComplete() override;

    SongModel song() const { return m_song; }
    void setSong(const SongModel &song);
    bool favorite() const { return m_favorite; }
    QString tooltip() const { return tooltipFor(m_favorite); }

    static QString tooltipFor(bool favorite);
    // activeColor for a favourite; else `color` when one is given, else `fallback`.
    Q_INVOKABLE static QColor iconColor(bool favorite, const QVariant &color,
                                        const QColor &activeColor, const QColor &fallback);

    // Flips the favourite; a refusal comes back through failed().
    Q_INVOKABLE void toggle();

Q_SIGNALS:
    void songChanged();
    void favoriteChanged();
    // The snackbar text for a change that did not go through.
    void failed(const QString &message);

private:
    void update();

    SongModel m_song;
    bool m_favorite = false;
    bool m_complete = false;
    Subscription m_subscription;
};

} // namespace ostrel
