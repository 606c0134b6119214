#pragma once

#include "features/media_controls/media_controls_adapter.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <memory>

namespace ostrel {

class MprisService;

// org.mpris.MediaPlayer2: who the player is, raising its window and quitting it.
class MprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ canQuit)
    Q_PROPERTY(bool CanRaise READ canRaise)
    Q_PROPERTY(bool HasTrackList READ hasTrackList)
    Q_PROPERTY(QString Identity READ identity)
    Q_PROPERTY(QString DesktopEntry READ desktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ supportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ supportedMimeTypes)
public:
    explicit MprisRootAdaptor(MprisService *service);

    bool canQuit() const { return true; }
    bool canRaise() const { return true; }
    bool hasTrackList() const { return false; }
    QString identity() const { return QStringLiteral("Ostrel Music"); }
    QString desktopEntry() const { return QStringLiteral("ostrel"); }
    QStringList supportedUriSchemes() const { return {}; }
    QStringList supportedMimeTypes() const { return {}; }

public Q_SLOTS:
    void Raise();
    void Quit();

private:
    MprisService *m_service;
};

// org.mpris.MediaPlayer2.Player over the media controls adapter.
class MprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ playbackStatus)
    Q_PROPERTY(QString LoopStatus READ loopStatus WRITE setLoopStatus)
    Q_PROPERTY(double Rate READ rate WRITE setRate)
    Q_PROPERTY(bool Shuffle READ shuffle WRITE setShuffle)
    Q_PROPERTY(QVariantMap Metadata READ metadata)
    Q_PROPERTY(double Volume READ volume WRITE setVolume)
    Q_PROPERTY(qlonglong Position READ position)
    Q_PROPERTY(double MinimumRate READ rate)
    Q_PROPERTY(double MaximumRate READ rate)
    Q_PROPERTY(bool CanGoNext READ canGoNext)
    Q_PROPERTY(bool CanGoPrevious READ canGoPrevious)
    Q_PROPERTY(bool CanPlay READ canPlay)
    Q_PROPERTY(bool CanPause READ canPause)
    Q_PROPERTY(bool CanSeek READ canSeek)
    Q_PROPERTY(bool CanControl READ canControl)
public:
    MprisPlayerAdaptor(MprisService *service, MediaControlsAdapter *controls);

    QString playbackStatus() const;
    QString loopStatus() const;
    void setLoopStatus(const QString &loopStatus);
    // The controls do not change the speed: the rate is always 1.
    double rate() const { return 1.0; }
    void setRate(double) {}
    bool shuffle() const;
    void setShuffle(bool shuffle);
    QVariantMap metadata() const;
    double volume() const;
    void setVolume(double volume);
    qlonglong position() const;
    bool canGoNext() const;
    bool canGoPrevious() const;
    bool canPlay() const;
    bool canPause() const;
    bool canSeek() const;
    bool canControl() const { return true; }

public Q_SLOTS:
    void Next();
    void Previous();
    void Pause();
    void PlayPause();
    void Stop();
    void Play();
    void Seek(qlonglong offset);
    void SetPosition(const QDBusObjectPath &trackId, qlonglong position);
    void OpenUri(const QString &uri);

Q_SIGNALS:
    void Seeked(qlonglong position);

private:
    MediaControlsAdapter *m_controls;
};

// The MPRIS2 service of this process on a D-Bus connection: the bus name
// org.mpris.MediaPlayer2.ostrel (with ".instance<pid>" when another process has it)
// and the object /org/mpris/MediaPlayer2. Changes go out as PropertiesChanged; the
// position is asked for, and its jumps are announced with Seeked.
class MprisService : public QObject {
    Q_OBJECT
public:
    static constexpr auto kBusName = "org.mpris.MediaPlayer2.ostrel";
    static constexpr auto kObjectPath = "/org/mpris/MediaPlayer2";

    // Registers the service; none, with the reason in `error`, when the bus is not
    // reachable or refuses the object or every name.
    static std::unique_ptr<MprisService> start(StateContainer &container,
                                               QDBusConnection connection,
                                               MediaControlsWindow window, QString *error);
    ~MprisService() override;

    const QString &busName() const { return m_busName; }
    MediaControlsAdapter &controls() { return m_controls; }

private:
    friend class MprisRootAdaptor;
    MprisService(StateContainer &container, QDBusConnection connection, MediaControlsWindow window);
    void announce(const MediaControlsState &previous, const MediaControlsState &next);

    QDBusConnection m_connection;
    MediaControlsWindow m_window;
    MediaControlsAdapter m_controls;
    QString m_busName;
    bool m_registered = false;
};

// The metadata map as it crosses the bus: the track id as an object path.
QVariantMap mprisMetadataForBus(const QVariantMap &metadata);

} // namespace ostrel
