#pragma once

#include "core/state/qml_holder_watch.h"
#include "features/songs/model/song_model.h"

#include <QtQml/qqmlregistration.h>

namespace ostrel {

class CurrentSong;

// The current song and its operations for views. Failures of an operation come back
// as signals with the text to show.
class CurrentSongWatch : public ostrel::QmlHolderWatch {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY songChanged)
    Q_PROPERTY(ostrel::SongModel song READ song NOTIFY songChanged)
    Q_PROPERTY(QString songId READ songId NOTIFY songChanged)
public:
    explicit CurrentSongWatch(QObject *parent = nullptr);

    bool hasSong() const;
    SongModel song() const;
    QString songId() const { return hasSong() ? song().id() : QString(); }

    // Starting a song that fails reports "Could not play this song: " and the error.
    Q_INVOKABLE void playOrToggle(const ostrel::SongModel &song);
    Q_INVOKABLE void togglePlay();
    Q_INVOKABLE void seek(double positionMs);
    Q_INVOKABLE void setVolume(double volume);
    Q_INVOKABLE void seekBy(double deltaMs);
    Q_INVOKABLE void changeVolumeBy(double delta);
    Q_INVOKABLE void toggleMute();

Q_SIGNALS:
    void songChanged();
    void playFailed(const QString &message);
    // Each report of the playback error holder (the same text twice gives two signals).
    void playbackError(const QString &message);

protected:
    HolderBase *resolve(StateContainer &container) override;

private:
    CurrentSong *current() const;
    void follow();
    QMetaObject::Connection m_connection;
    Subscription m_errors;
};

} // namespace ostrel
