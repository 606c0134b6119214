#pragma once

#include "core/state/subscription.h"

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace ostrel {

class StateContainer;

// The sound sheet's state: local or remote form, the volume slider (the drag value
// while dragged, else the controlled device's or the engine's volume) and the speed
// chips, which set the local engine only.
class SoundSheetState : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(bool remote READ remote NOTIFY changed)
    Q_PROPERTY(double volume READ volume NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(QList<double> speeds READ speeds CONSTANT)
    // Whether songs play at one common loudness (the local engine only, like the speed).
    Q_PROPERTY(bool normalize READ normalize NOTIFY changed)
public:
    explicit SoundSheetState(QObject *parent = nullptr);
    ~SoundSheetState() override;
    void classBegin() override {}
    void componentComplete() override;

    bool remote() const { return m_remote; }
    double volume() const;
    double speed() const;
    QList<double> speeds() const;
    bool normalize() const;

    Q_INVOKABLE QString speedLabel(double speed) const;
    Q_INVOKABLE bool speedSelected(double speed) const { return this->speed() == speed; }

    // Every change of the slider sets the volume (sent to the controlled device when
    // one is chosen) without waiting; the end of the drag lets the slider follow again.
    Q_INVOKABLE void changeVolume(double volume);
    Q_INVOKABLE void endVolumeDrag();
    Q_INVOKABLE void selectSpeed(double speed);
    Q_INVOKABLE void setNormalize(bool on);

Q_SIGNALS:
    void changed();

private:
    void refresh();

    StateContainer *m_container = nullptr;
    bool m_remote = false;
    std::optional<double> m_volume; // while the slider is dragged
    std::optional<double> m_remoteVolume;
    Subscription m_output;
    Subscription m_remotePlayback;
    Subscription m_engineVolume;
    Subscription m_normalize;
};

} // namespace ostrel
