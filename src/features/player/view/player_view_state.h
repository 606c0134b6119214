#pragma once

#include "core/state/subscription.h"
#include "features/songs/model/song_model.h"

#include <QObject>
#include <QQmlParserStatus>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ostrel {

class StateContainer;

// What the full player shows for one song, and its controls. It follows the current
// song, the queue and the controlled device always, and the engine's state, position
// and duration only while its song is the current one and the view is shown, so views
// of other songs, and views hidden under another page, keep none of those alive and
// change nothing. While the slider is dragged it shows the drag value until the seek that
// follows the release has completed.
//
// Views are told of a change only when something they show changed: the position moves
// the slider and the waveform in whole pixels of the track, and the time text by seconds.
class PlayerViewState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(ostrel::SongModel song READ song WRITE setSong NOTIFY songChanged)
    Q_PROPERTY(bool current READ current NOTIFY changed)
    Q_PROPERTY(bool hasSong READ hasSong NOTIFY changed)
    Q_PROPERTY(bool playing READ playing NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // Whether the view is seen; set by the view (its visibility).
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    // The slider's track in pixels; 0 (unknown) moves the position by the millisecond.
    Q_PROPERTY(double trackWidth READ trackWidth WRITE setTrackWidth NOTIFY trackWidthChanged)
    // The position as drawn: at the start of its pixel of the track.
    Q_PROPERTY(qint64 positionMs READ positionMs NOTIFY changed)
    Q_PROPERTY(qint64 durationMs READ durationMs NOTIFY changed)
    Q_PROPERTY(bool hasDuration READ hasDuration NOTIFY changed)
    Q_PROPERTY(double sliderValue READ sliderValue NOTIFY changed)
    Q_PROPERTY(double sliderTo READ sliderTo NOTIFY changed)
    Q_PROPERTY(bool dragging READ dragging NOTIFY changed)
    Q_PROPERTY(QString positionText READ positionText NOTIFY changed)
    Q_PROPERTY(QString durationText READ durationText NOTIFY changed)
    Q_PROPERTY(bool shuffle READ shuffle NOTIFY changed)
    Q_PROPERTY(int repeatIndex READ repeatIndex NOTIFY changed)
    Q_PROPERTY(QString deviceName READ deviceName NOTIFY changed)
public:
    explicit PlayerViewState(QObject *parent = nullptr);
    ~PlayerViewState() override;
    void classBegin() override {}
    void componentComplete() override;

    SongModel song() const { return m_song; }
    void setSong(const SongModel &song);

    bool current() const { return m_current; }
    bool hasSong() const { return m_hasSong; }
    bool playing() const { return m_playing; }
    bool loading() const { return m_loading; }
    bool shown() const { return m_shown; }
    void setShown(bool shown);
    double trackWidth() const { return m_trackWidth; }
    void setTrackWidth(double width);
    qint64 positionMs() const;
    qint64 durationMs() const { return m_durationMs; }
    bool hasDuration() const { return m_durationMs > 0; }
    double sliderValue() const;
    double sliderTo() const;
    bool dragging() const { return m_dragValue.has_value(); }
    QString positionText() const;
    QString durationText() const;
    bool shuffle() const { return m_shuffle; }
    int repeatIndex() const { return m_repeatIndex; }
    // Empty when no device is controlled or it is not listed.
    QString deviceName() const { return m_deviceName.value_or(QString()); }

    // The slider: each value while dragged, then the release that seeks.
    Q_INVOKABLE void dragTo(double value);
    Q_INVOKABLE void release(double value);
    // The big button: starts the view's song (into the queue if needed) or toggles it.
    Q_INVOKABLE void playOrPause();
    Q_INVOKABLE void toggleShuffle();
    Q_INVOKABLE void previous();
    Q_INVOKABLE void next();
    Q_INVOKABLE void cycleRepeat();

Q_SIGNALS:
    void songChanged();
    void shownChanged();
    void trackWidthChanged();
    void changed();
    // The snackbar text for a start that failed (only while the view is shown).
    void failed(const QString &message);

private:
    // What the view draws; a refresh that leaves it equal tells the view nothing.
    struct Drawn {
        bool current, hasSong, playing, loading;
        double sliderValue, sliderTo;
        qint64 positionMs, durationMs;
        bool dragging;
        QString positionText;
        bool shuffle;
        int repeatIndex;
        std::optional<QString> deviceName;
        bool operator==(const Drawn &) const = default;
    };
    Drawn drawn() const;
    void refresh();
    void followEngine(bool follow);
    void followDevices(bool follow);

    StateContainer *m_container = nullptr;
    SongModel m_song;
    bool m_complete = false;
    bool m_shown = true;
    double m_trackWidth = 0;

    bool m_current = false;
    bool m_hasSong = false;
    bool m_playing = false;
    bool m_loading = false;
    qint64 m_positionMs = 0;
    qint64 m_durationMs = 0;
    bool m_shuffle = false;
    int m_repeatIndex = 0;
    std::optional<QString> m_deviceName;
    std::optional<double> m_dragValue;
    quint64 m_dragGeneration = 0;

    Subscription m_currentSong;
    Subscription m_queue;
    Subscription m_output;
    Subscription m_connection;
    Subscription m_state;
    Subscription m_position;
    Subscription m_duration;
};

} // namespace ostrel
