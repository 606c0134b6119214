#pragma once

#include "core/background_audio/audio_engine.h"
#include "core/state/qml_holder_watch.h"

#include <QtQml/qqmlregistration.h>

namespace ostrel {

// Base of the three engine watches: follows the holder's state while the element exists.
class EngineWatchBase : public ostrel::QmlHolderWatch {
    Q_OBJECT
    QML_ANONYMOUS
public:
    explicit EngineWatchBase(QObject *parent = nullptr);

Q_SIGNALS:
    void stateChanged();

protected:
    // The holder replaced its state, or another holder is followed.
    virtual void update() { Q_EMIT stateChanged(); }

private:
    void follow();
    QMetaObject::Connection m_connection;
};

// The engine's playing flag and phase (or the controlled device's), while shown.
// A missing value counts as neither playing nor loading.
class PlayerStateWatch : public ostrel::EngineWatchBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasValue READ hasValue NOTIFY stateChanged)
    Q_PROPERTY(ostrel::EngineState engineState READ engineState NOTIFY stateChanged)
    Q_PROPERTY(bool playing READ playing NOTIFY stateChanged)
    Q_PROPERTY(bool playingAndReady READ playingAndReady NOTIFY stateChanged)
    Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
    Q_PROPERTY(bool wantedLoading READ wantedLoading NOTIFY stateChanged)
public:
    using EngineWatchBase::EngineWatchBase;

    std::optional<EngineState> value() const;
    bool hasValue() const { return value().has_value(); }
    EngineState engineState() const { return value().value_or(EngineState{}); }
    bool playing() const { return value() && value()->playing; }
    bool playingAndReady() const { return value() && value()->isPlayingAndReady(); }
    bool loading() const { return value() && value()->isLoading(); }
    bool wantedLoading() const { return value() && value()->isWantedLoading(); }

protected:
    HolderBase *resolve(StateContainer &container) override;
};

// The playback position in milliseconds, while shown. While not active (its view is
// hidden) it follows nothing and keeps the position it had, so nothing hidden changes.
class PlayerPositionWatch : public ostrel::EngineWatchBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double positionMs READ positionMs NOTIFY stateChanged)
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
public:
    using EngineWatchBase::EngineWatchBase;
    double positionMs() const { return m_positionMs; }
    bool active() const { return m_active; }
    void setActive(bool active);

Q_SIGNALS:
    void activeChanged();

protected:
    HolderBase *resolve(StateContainer &container) override;
    void update() override;

private:
    bool m_active = true;
    double m_positionMs = 0;
};

// The source's length in milliseconds (0 and hasDuration false while unknown), while shown.
class PlayerDurationWatch : public ostrel::EngineWatchBase {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasDuration READ hasDuration NOTIFY stateChanged)
    Q_PROPERTY(double durationMs READ durationMs NOTIFY stateChanged)
public:
    using EngineWatchBase::EngineWatchBase;
    bool hasDuration() const;
    double durationMs() const;

protected:
    HolderBase *resolve(StateContainer &container) override;
};

} // namespace ostrel
