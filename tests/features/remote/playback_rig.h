#pragma once

#include "fake_audio_engine.h"
#include "remote_device_fixture.h"

#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/play_queue_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/remote/model/remote_protocol.h"
#include "features/remote/viewmodel/remote_output_viewmodel.h"
#include "features/remote/viewmodel/remote_receiver_viewmodel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

// Hidden from moc, whose tokenizer trips over the raw strings below.
#ifndef Q_MOC_RUN
namespace ostrel::testing {

inline QString songJson(const QString &id) {
    return QStringLiteral(R"({"id":"%1","song_url":"/media/%1.mp3","song_name":"Song %1"})")
        .arg(id);
}

inline QJsonObject songMap(const QString &id) {
    return QJsonDocument::fromJson(songJson(id).toUtf8()).object();
}

// A device of the account on a scripted channel server, with the fake engine and the
// real current song and queue, and the receiver kept alive as the shell keeps it.
struct PlaybackRig {
    PlaybackRig() {
        if (!server.listen())
            qFatal("The scripted channel server did not start");
        engine->autoLoad = true;
        device = std::make_unique<DeviceUnderTest>(
            server.baseUrl(), true,
            std::vector<Override>{
                Override::withState<AudioPlayer>(std::static_pointer_cast<AudioEngine>(engine))});
        keepQueue = container().observe<PlayQueue>();
        keepReceiver = container().observe<RemoteReceiver>();
        QObject::connect(device->connection(), &RemoteConnection::gone, &context,
                         [this](const QString &id) { gone << id; });
        device->signIn(QStringLiteral("t"));
    }

    StateContainer &container() { return device->container(); }
    ChannelDouble::Peer *peer() { return server.peer(server.peerCount() - 1); }

    bool list(const QStringList &otherIds) {
        QJsonArray devices{QJsonObject{{"id", device->state().deviceId}, {"name", "Here"}}};
        for (const QString &id : otherIds)
            devices.append(QJsonObject{{"id", id}, {"name", id.toUpper()}});
        if (!QTest::qWaitFor([&] { return device->state().connected; }, 10000))
            return false;
        send(QJsonObject{{"type", "devices"}, {"devices", devices}});
        return QTest::qWaitFor([&] { return device->state().devices.size() == devices.size(); },
                               10000);
    }

    void send(const QJsonObject &message) {
        server.send(peer(), ChannelDouble::textFrame(QString::fromUtf8(
                                QJsonDocument(message).toJson(QJsonDocument::Compact))));
    }

    // A command from `from`, then waits until everything the server sent was delivered.
    bool command(const QString &from, const QByteArray &actionAndData) {
        QJsonObject message = QJsonDocument::fromJson(actionAndData).object();
        message.insert("type", "command");
        message.insert("from", from);
        send(message);
        const QString sentinel = QStringLiteral("sentinel-%1").arg(++m_marks);
        send(QJsonObject{{"type", "gone"}, {"device", sentinel}});
        return QTest::qWaitFor([&] { return gone.contains(sentinel); }, 10000);
    }

    // Everything this device sent so far has reached the server: the count of frames up
    // to the mark this sends.
    qsizetype flush() {
        const QString mark = QStringLiteral("mark-%1").arg(++m_marks);
        device->connection()->sendCommand(mark, RemoteAction::sync);
        const QString addressed = QStringLiteral("\"to\":\"%1\"").arg(mark);
        const auto position = [&] {
            const QStringList &received = peer()->received;
            for (qsizetype i = received.size() - 1; i >= 0; --i)
                if (received.at(i).contains(addressed))
                    return i + 1;
            return qsizetype(-1);
        };
        if (!QTest::qWaitFor([&] { return position() >= 0; }, 10000))
            return -1;
        return position();
    }

    // The state payloads among the frames sent in [from, to).
    QList<QJsonObject> statesBetween(qsizetype from, qsizetype to) {
        QList<QJsonObject> states;
        for (qsizetype i = from; i < to; ++i) {
            const QJsonObject frame =
                QJsonDocument::fromJson(peer()->received.at(i).toUtf8()).object();
            if (frame.value("type") == QLatin1String("state"))
                states << frame.value("data").toObject();
        }
        return states;
    }

    // The commands among the frames sent in [from, to), as JSON text, the marks left out.
    QStringList commandsBetween(qsizetype from, qsizetype to) {
        QStringList commands;
        for (qsizetype i = from; i < to; ++i) {
            const QString &frame = peer()->received.at(i);
            if (frame.startsWith(QLatin1String(R"({"type":"command")")) &&
                !frame.contains(QLatin1String(R"("to":"mark-)")))
                commands << frame;
        }
        return commands;
    }

    // A state message of another device, as the server relays it.
    bool publishFrom(const QString &from, const QByteArray &payload) {
        send(QJsonObject{{"type", "state"},
                         {"from", from},
                         {"data", QJsonDocument::fromJson(payload).object()}});
        return QTest::qWaitFor([&] { return container().read<RemotePlayback>().has_value(); },
                               10000);
    }

    void playLocally(const QString &id, const QStringList &queue) {
        QList<SongModel> songs;
        for (const QString &queued : queue)
            songs << SongModel::fromMap(songMap(queued), server.baseUrl());
        container().holder<PlayQueue>()->setQueue(songs);
        blockingWait(container().holder<CurrentSong>()->playOrToggle(
            SongModel::fromMap(songMap(id), server.baseUrl())));
    }

    // What the engine was asked since `since`, kind by kind: loads (address and start in
    // ms), plays, pauses, seeks (ms).
    struct EngineCalls {
        qsizetype loads = 0;
        int plays = 0;
        int pauses = 0;
        qsizetype seeks = 0;
    };
    EngineCalls engineMark() const {
        return {engine->loads.size(), engine->playCalls, engine->pauseCalls, engine->seeks.size()};
    }
    QStringList engineCallsSince(const EngineCalls &since) const {
        QStringList calls;
        for (qsizetype i = since.loads; i < engine->loads.size(); ++i) {
            const auto &load = engine->loads.at(i);
            calls << QStringLiteral("load %1 %2")
                         .arg(load.url)
                         .arg(load.start ? load.start->count() / 1000 : 0);
        }
        for (int i = since.plays; i < engine->playCalls; ++i)
            calls << QStringLiteral("play");
        for (int i = since.pauses; i < engine->pauseCalls; ++i)
            calls << QStringLiteral("pause");
        for (qsizetype i = since.seeks; i < engine->seeks.size(); ++i)
            calls << QStringLiteral("seek %1").arg(engine->seeks.at(i).count() / 1000);
        return calls;
    }

    QString outcome() {
        const std::optional<SongModel> &current = container().read<CurrentSong>();
        const PlayQueueState &queue = container().read<PlayQueue>();
        QStringList ids;
        for (const SongModel &song : queue.songs())
            ids << song.id();
        return QStringLiteral("current=%1 playing=%2 position=%3 volume=%4 queue=%5 shuffle=%6 "
                              "repeat=%7")
            .arg(current ? current->id() : QStringLiteral("-"))
            .arg(engine->playing())
            .arg(engine->position().count() / 1000)
            .arg(engine->volume())
            .arg(ids.join(','))
            .arg(queue.shuffle())
            .arg(queueRepeatName(queue.repeat()));
    }

    ChannelDouble server;
    // The test's clock, for an engine that takes time (FakeAudioEngine::takeTime).
    FakePlaybackTimers clock;
    // An operation the test started and does not wait for.
    std::optional<QCoro::Task<>> pending;
    std::shared_ptr<FakeAudioEngine> engine = std::make_shared<FakeAudioEngine>();
    std::unique_ptr<DeviceUnderTest> device;
    Subscription keepQueue;
    Subscription keepReceiver;
    QObject context;
    QStringList gone;

private:
    int m_marks = 0;
};

} // namespace ostrel::testing
#endif
