// Two real clients of one account (two containers, two profiles, real engines with the
// null output) on the local server: playback moves from A to B at the position where
// it was, A mirrors B, comes back at B's last published position, and a device that
// leaves returns control to A.
#include "two_clients.h"

#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

class TestRemoteHandoff : public QObject {
    Q_OBJECT
private slots:
    void playbackMovesToBAndBack() {
        TwoClients clients;
        QVERIFY2(clients.start(), qPrintable(clients.server.errorText()));
        Client &a = *clients.a;
        Client &b = *clients.b;
        const QList<SongModel> queue = clients.catalogue.mid(0, 3);

        // A plays the first song and seeks into it.
        a.container().holder<PlayQueue>()->setQueue(queue);
        blockingWait(a.container().holder<CurrentSong>()->playOrToggle(queue.first()));
        QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady() && a.engine().duration(), 20000);
        const MediaDuration point = std::min<MediaDuration>(*a.engine().duration() / 2, 20s);
        blockingWait(a.container().holder<CurrentSong>()->seek(point));
        QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady(), 20000);

        // B starts where A was, with A's song and queue; A pauses.
        // B loads the song, starts it and then seeks to where A was: while playing it reports
        // positions near the start, then only from the handed-over point on, never the span
        // between (which a B playing on from 0 would pass through).
        QList<qint64> reported;
        Subscription watchB = b.engine().subscribePosition([&](const MediaDuration &position) {
            if (b.engine().playing())
                reported.append(ms(position));
        });
        const qint64 handedOver = ms(a.engine().position());
        a.transferTo(b.id());
        QCOMPARE(a.output(), std::optional<QString>(b.id()));
        QVERIFY(!a.engine().playing());
        QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady() && ms(b.engine().position()) >= handedOver - 5,
                                 20000);
        QCOMPARE(b.currentId(), queue.first().id());
        QCOMPARE(b.queueIds(), a.queueIds());
        for (const qint64 at : std::as_const(reported))
            QVERIFY2(at < handedOver / 2 || at >= handedOver - 5,
                     qPrintable(QStringLiteral("A handed over at %1 ms; B played at %2 ms")
                                    .arg(handedOver)
                                    .arg(at)));

        // A's player follows B's progress, about one state a second.
        QTRY_VERIFY_WITH_TIMEOUT(a.shownPlaying() && ms(a.shownPosition()) >= handedOver + 1000,
                                 20000);
        QCOMPARE(a.currentId(), queue.first().id());

        // Back to A: B pauses, A continues from B's last published position.
        const qint64 lastPublished = ms(a.shownPosition());
        a.transferTo(std::nullopt);
        QCOMPARE(a.output(), std::nullopt);
        QTRY_VERIFY_WITH_TIMEOUT(!b.engine().playing(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(a.playingAndReady(), 20000);
        QVERIFY2(ms(a.engine().position()) >= lastPublished - 5,
                 qPrintable(QStringLiteral("B last published %1 ms, A resumed at %2 ms")
                                .arg(lastPublished)
                                .arg(ms(a.engine().position()))));

        // Control returns to A when the controlled device leaves.
        a.transferTo(b.id());
        QTRY_VERIFY_WITH_TIMEOUT(b.playingAndReady(), 20000);
        const QString bId = b.id();
        watchB.reset();
        clients.b.reset();
        QTRY_COMPARE_WITH_TIMEOUT(a.output(), std::nullopt, 20000);
        QVERIFY(!a.device.otherIds().contains(bId));
    }
};

QTEST_MAIN(TestRemoteHandoff)

#include "tst_remote_handoff.moc"
