// The songs screen's rules as tables, and its search field on controlled time.
#include "app/startup.h"
#include "core/state/blocking_wait.h"
#include "fake_songs_repository.h"
#include "features/auth/repositories/auth_local_repository.h"
#include "features/auth/viewmodel/current_user_notifier.h"
#include "features/songs/view/songs_screen_model.h"
#include "features/songs/view/songs_screen_rules.h"
#include "features/songs/view/widgets/pull_to_refresh_state.h"
#include "features/songs/view/widgets/search_debounce.h"
#include "features/songs/view/widgets/song_search_field_state.h"
#include "features/songs/viewmodel/favorites_viewmodel.h"
#include "features/songs/viewmodel/search_query_viewmodel.h"
#include "support/test_container.h"
#include "support/test_suite.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

using Fake = FakeSongsRepository;

// All songs are made with the same second argument, so two lists built here differ by their ids
// alone.
QList<SongModel> songs(const QStringList &ids) {
    QList<SongModel> list;
    for (const QString &id : ids)
        list << Fake::song(id, true);
    return list;
}

// Keeps the order, so comparing the ids checks the sequence as well as the content.
QStringList idsOf(const QList<SongModel> &list) {
    QStringList ids;
    for (const SongModel &song : list)
        ids << song.id();
    return ids;
}

// Without a cursor the state stands for a fully loaded list, and without an error text for one
// whose last load did not fail.
SongListState listState(const QStringList &ids, std::optional<QString> cursor = std::nullopt,
                        std::optional<QString> loadMoreError = std::nullopt) {
    SongListState state;
    state.items = songs(ids);
    state.nextCursor = std::move(cursor);
    state.loadMoreError = std::move(loadMoreError);
    return state;
}

// Timers on a clock that only the test moves.
class ManualTimers : public DebounceTimers {
public:
    // Shared by the timer list and the handle given out, so either may go first without leaving
    // the other with a dangling pointer.
    struct Pending {
        // A point on the manual clock, not a remaining time, so nothing has to be counted down.
        std::chrono::milliseconds due;
        std::function<void()> fire;
        bool cancelled = false;
    };
    class Handle : public DebounceTimer {
    public:
        explicit Handle(std::shared_ptr<Pending> pending)
            : m_pending(std::move(pending)) {}
        // Dropping the handle is what cancels a timer. The entry is only flagged here and leaves
        // the list at the next advance(); after firing, the flag no longer matters.
        ~Handle() override { m_pending->cancelled = true; }

    private:
        std::shared_ptr<Pending> m_pending;
    };

    // The caller has to keep the returned handle, since a discarded one cancels its timer at once.
    // Started when now is 300 ms with an interval of 350 ms, the timer is due at 650.
    std::unique_ptr<DebounceTimer> start(std::chrono::milliseconds interval,
                                         std::function<void()> fire) override {
        auto pending = std::make_shared<Pending>(Pending{now + interval, std::move(fire)});
        m_pending.push_back(pending);
        return std::make_unique<Handle>(pending);
    }

    void advance(std::chrono::milliseconds by) {
        now += by;
        // Callbacks may start new timers and so change m_pending. Walking a copy keeps the loop
        // valid, and a timer started by a callback waits for the next advance() even if its
        // interval is zero.
        auto due = m_pending;
        // Due entries leave the list before they run, so that none can fire twice.
        std::erase_if(m_pending, [this](const auto &p) { return p->cancelled || p->due <= now; });
        // The flag is checked again for each entry, because an earlier callback may have cancelled
        // a later one. Timers fire in the order they were started, not by due time.
        for (const auto &pending : due)
            if (!pending->cancelled && pending->due <= now)
                pending->fire();
    }

    std::chrono::milliseconds now{0};

private:
    std::vector<std::shared_ptr<Pending>> m_pending;
};

// A search field and a songs screen of one scope on a fake catalogue, signed in.
struct Scene {
    // Member order matters: the fakes must exist before app takes them as overrides, and
    // destruction runs backwards, so the QML objects and the engine go before the container they
    // are attached to.
    std::shared_ptr<Fake> fake = std::make_shared<Fake>();
    std::shared_ptr<ManualTimers> timers = std::make_shared<ManualTimers>();
    // The overrides put the fake catalogue and the manual clock in place of the real providers for
    // everything read from this container.
    TestApp app{QString(),
                {Override::withState<SongsRepositoryProvider>(fake),
                 Override::withState<SearchTimersProvider>(timers)}};
    QQmlEngine engine;
    std::unique_ptr<QObject> root;

    Scene() {
        app.container->read<CurrentUserNotifier>();
        // Signing in takes both steps: the token in local storage and the user in the notifier,
        // with the same "tok".
        blockingWait(app.container->read<AuthLocalRepositoryProvider>()->setToken("tok"));
        app.container->holder<CurrentUserNotifier>()->setUser(UserModel("u1", "Ada", "a@x", "tok"));
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Has to happen before any QML is created, since the items look for the container through
        // their engine.
        app.container->attachTo(&engine);
        // The empty cursor stands for the first page. Tests that need other songs replace this
        // page before they load any QML.
        fake->setPage("", Fake::page({"a", "b"}));
    }
    // Returns null when the text does not compile or cannot be created, with the reasons in the
    // log. The object stays owned by the scene, and a second call destroys the first one.
    QObject *load(const QByteArray &qml) {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl(QStringLiteral("qrc:/scene.qml")));
        root.reset(component.create());
        if (!root)
            qWarning() << component.errors();
        return root.get();
    }
    // Holds one entry per fetch in call order, repeats included, so its size also counts the
    // fetches.
    QStringList queries() const {
        QStringList list;
        for (const auto &call : fake->listCalls)
            list << call.query;
        return list;
    }
};

} // namespace

class TestSongsScreen : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs this once before the first test, so the fonts are there before any screen is
    // built.
    void initTestCase() { loadBundledFonts(); }

    void visibleSongs_data() {
        QTest::addColumn<bool>("library");
        QTest::addColumn<QStringList>("unmarked");
        QTest::addColumn<QStringList>("marked");
        QTest::addColumn<QStringList>("expected");
        const QStringList none;
        // Home ignores the unmark of "b"; overrides filter only the favourites.
        QTest::newRow("home shows every song")
            << false << QStringList{"b"} << none << QStringList{"a", "b", "c"};
        QTest::newRow("library without overrides")
            << true << none << none << QStringList{"a", "b", "c"};
        // Marking "a", which is listed already, must neither add it twice nor move it.
        QTest::newRow("library hides an unmarked song")
            << true << QStringList{"b"} << QStringList{"a"} << QStringList{"a", "c"};
        QTest::newRow("library with every song unmarked")
            << true << QStringList{"a", "b", "c"} << none << none;
    }
    void visibleSongs() {
        QFETCH(bool, library);
        QFETCH(QStringList, unmarked);
        QFETCH(QStringList, marked);
        QFETCH(QStringList, expected);
        // False stands for a song just unmarked and true for one just marked. Songs without an
        // entry keep what the server said.
        QHash<QString, bool> overrides;
        for (const QString &id : unmarked)
            overrides.insert(id, false);
        for (const QString &id : marked)
            overrides.insert(id, true);
        // The qualifier is needed: inside the class the plain name finds this test slot, not the
        // function under test.
        const auto visible = ostrel::visibleSongs(
            songs({"a", "b", "c"}), library ? SongScope::favorites : SongScope::all, overrides);
        QCOMPARE(idsOf(visible), expected);
    }

    void listArea_data() {
        using State = AsyncState<SongListState>;
        QTest::addColumn<State>("state");
        QTest::addColumn<int>("visible");
        QTest::addColumn<bool>("library");
        QTest::addColumn<QString>("search");
        QTest::addColumn<ListArea>("expected");
        // The count of visible rows is a column of its own, because rows can be hidden while the
        // loaded list still has songs.
        const State data = State::data(listState({"a", "b", "c"}));
        const State empty = State::data(listState({}));
        const State error = State::error(HolderError("Server down"));
        QTest::newRow("first load") << State::loading() << 0 << false << "" << ListArea::Loader;
        // A reload keeps showing what was there before. Only a first load, with nothing to show,
        // gives the loader.
        QTest::newRow("reload keeps the data")
            << State::loadingAfter(data) << 3 << false << "" << ListArea::HomePage;
        QTest::newRow("reload keeps the error")
            << State::loadingAfter(error) << 0 << false << "" << ListArea::Error;
        // An error wins over scope and search text.
        QTest::newRow("error") << error << 0 << true << "x" << ListArea::Error;
        QTest::newRow("home page") << data << 3 << false << "" << ListArea::HomePage;
        // Typing a search turns the home page into plain rows, the same area the library uses.
        QTest::newRow("home search") << data << 3 << false << "x" << ListArea::Rows;
        QTest::newRow("library") << data << 3 << true << "" << ListArea::Rows;
        // Three songs are loaded but all are hidden by unmarking, which has to look like a library
        // without favourites.
        QTest::newRow("library, every row hidden")
            << data << 0 << true << "" << ListArea::EmptyLibrary;
        QTest::newRow("empty catalogue") << empty << 0 << false << "" << ListArea::CentredText;
        QTest::newRow("home, no match") << empty << 0 << false << "x" << ListArea::CentredText;
        // With a search the empty library gets the text, since having no match does not mean
        // having no favourites.
        QTest::newRow("library, no match") << empty << 0 << true << "x" << ListArea::CentredText;
        QTest::newRow("no favourites") << empty << 0 << true << "" << ListArea::EmptyLibrary;
    }
    void listArea() {
        QFETCH(AsyncState<SongListState>, state);
        QFETCH(int, visible);
        QFETCH(bool, library);
        QFETCH(QString, search);
        QFETCH(ListArea, expected);
        QCOMPARE(
            listAreaOf(state, visible, library ? SongScope::favorites : SongScope::all, search),
            expected);
    }

    void emptyTexts_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QString>("emptyText");
        QTest::addColumn<QString>("expected");
        QTest::newRow("home") << ""
                              << "No songs yet. Upload one!"
                              << "No songs yet. Upload one!";
        QTest::newRow("library") << ""
                                 << "No favorites yet. Tap the heart on a song to add it here."
                                 << "No favorites yet. Tap the heart on a song to add it here.";
        // The search text takes precedence over the screen's own empty text.
        QTest::newRow("search") << "night drive"
                                << "No songs yet. Upload one!"
                                << "No songs match \"night drive\".";
        // The typed quotes are neither escaped nor removed, so they appear doubled next to the
        // ones around them.
        QTest::newRow("quotes stay as typed") << "\"x\""
                                              << ""
                                              << "No songs match \"\"x\"\".";
    }
    void emptyTexts() {
        QFETCH(QString, search);
        QFETCH(QString, emptyText);
        QFETCH(QString, expected);
        QCOMPARE(emptyListText(search, emptyText), expected);
    }

    void trailingEntry_data() {
        QTest::addColumn<SongListState>("state");
        QTest::addColumn<bool>("library");
        QTest::addColumn<TrailingEntry>("expected");
        // The end of the list is known by the missing cursor. Only the library then offers an
        // upload there.
        QTest::newRow("home, all loaded") << listState({"a"}) << false << TrailingEntry::None;
        QTest::newRow("library, all loaded") << listState({"a"}) << true << TrailingEntry::Upload;
        QTest::newRow("more to load") << listState({"a"}, "c1") << false << TrailingEntry::Progress;
        QTest::newRow("library, more to load")
            << listState({"a"}, "c1") << true << TrailingEntry::Progress;
        // The cursor is still set after a failure, so the error has to be checked before the
        // cursor or the row would show progress for good.
        QTest::newRow("load-more failed")
            << listState({"a"}, "c1", "Server down") << true << TrailingEntry::LoadMoreError;
    }
    void trailingEntry() {
        QFETCH(SongListState, state);
        QFETCH(bool, library);
        QFETCH(TrailingEntry, expected);
        QCOMPARE(trailingEntryOf(state, library ? SongScope::favorites : SongScope::all), expected);
    }

    void statusOf_data() {
        QTest::addColumn<QString>("current"); // "" for none
        QTest::addColumn<bool>("hasEngine");
        QTest::addColumn<bool>("playing");
        QTest::addColumn<ProcessingPhase>("phase");
        QTest::addColumn<SongsScreenKinds::Status>("expected");
        using P = ProcessingPhase;
        using S = SongsScreenKinds::Status;
        // The row asked about is song "a" throughout, so an empty or different current song must
        // give Stopped whatever the engine does.
        QTest::newRow("no current song") << "" << true << true << P::ready << S::Stopped;
        QTest::newRow("another song plays") << "b" << true << true << P::ready << S::Stopped;
        QTest::newRow("another song loads") << "b" << true << true << P::loading << S::Stopped;
        QTest::newRow("playing") << "a" << true << true << P::ready << S::Playing;
        // Waiting needs both: playback is wanted and the engine is still loading or buffering.
        // Paused while loading is simply Stopped.
        QTest::newRow("loading, playback wanted")
            << "a" << true << true << P::loading << S::Waiting;
        QTest::newRow("buffering, playback wanted")
            << "a" << true << true << P::buffering << S::Waiting;
        QTest::newRow("loading, paused") << "a" << true << false << P::loading << S::Stopped;
        QTest::newRow("paused") << "a" << true << false << P::ready << S::Stopped;
        // The playing flag can still be set once a song has ended, so the phase decides.
        QTest::newRow("ended") << "a" << true << true << P::completed << S::Stopped;
        QTest::newRow("idle") << "a" << true << true << P::idle << S::Stopped;
        QTest::newRow("no engine state") << "a" << false << false << P::idle << S::Stopped;
    }
    void statusOf() {
        QFETCH(QString, current);
        QFETCH(bool, hasEngine);
        QFETCH(bool, playing);
        QFETCH(ProcessingPhase, phase);
        QFETCH(SongsScreenKinds::Status, expected);
        const SongModel song = Fake::song("a");
        const std::optional<SongModel> currentSong =
            current.isEmpty() ? std::nullopt : std::optional<SongModel>(Fake::song(current));
        const std::optional<EngineState> engine =
            hasEngine ? std::optional<EngineState>(EngineState(playing, phase)) : std::nullopt;
        // The function is written with its namespace because this slot has the same name.
        QCOMPARE(rowStatus(ostrel::statusOf(song, currentSong, engine)), expected);
        // The rows ask the same through the screen's playback value.
        const SongPlayback playback =
            currentSong
                ? SongPlayback(currentSong->id(),
                               rowStatus(ostrel::statusOf(*currentSong, currentSong, engine)))
                : SongPlayback();
        QCOMPARE(playback.statusOf(song.id()), expected);
    }

    // Steps: "d<overshoot>" drag, "r" release, "w<delta>" trackpad at the top, "x<delta>"
    // trackpad away from the top, "n<notches>" wheel at the top, "m<notches>" wheel away from
    // it, "e" trackpad or wheel quiet, "busy"/"idle" a refresh running or not.
    void pullToRefresh_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<int>("refreshes");
        // Drag values are the present overshoot, negative when pulled down, and do not add up: -30
        // followed by -79 stays short, while -90 is enough.
        QTest::newRow("pulled past the threshold") << QStringList{"d-30", "d-90", "r"} << 1;
        QTest::newRow("let go short of it") << QStringList{"d-30", "d-79", "r"} << 0;
        // What counts is the position at the release, not the furthest point reached.
        QTest::newRow("pulled back before letting go") << QStringList{"d-90", "d-20", "r"} << 0;
        QTest::newRow("a release without a drag") << QStringList{"r"} << 0;
        QTest::newRow("while a refresh runs") << QStringList{"busy", "d-120", "r"} << 0;
        // Trackpad deltas do add up, and the refresh comes as soon as the sum is large enough,
        // here at 30 + 30 + 30 = 90, without any release.
        QTest::newRow("trackpad past the top") << QStringList{"w30", "w30", "w30"} << 1;
        // The sum goes on to 250, but after one refresh the gesture is spent until the quiet that
        // ends it.
        QTest::newRow("one trackpad gesture refreshes once")
            << QStringList{"w50", "w50", "w50", "w50", "w50"} << 1;
        QTest::newRow("the next gesture refreshes again") << QStringList{"w90", "e", "w90"} << 2;
        // The step down throws away the 60 collected so far, so only the last 30 counts.
        QTest::newRow("trackpad scrolling down cancels") << QStringList{"w60", "w-5", "w30"} << 0;
        QTest::newRow("trackpad away from the top") << QStringList{"x200"} << 0;
        // Without the quiet in between, 60 + 30 would be enough.
        QTest::newRow("trackpad quiet lets a short pull go") << QStringList{"w60", "e", "w30"} << 0;
        // Wheels are counted in notches, with five needed, so that ordinary scrolling up to the
        // top does not reload.
        QTest::newRow("two wheel notches at the top") << QStringList{"n1", "n1"} << 0;
        QTest::newRow("four wheel notches at the top") << QStringList{"n1", "n1", "n1", "n1"} << 0;
        QTest::newRow("five notches in one go") << QStringList{"n1", "n1", "n1", "n1", "n1"} << 1;
        QTest::newRow("one fast turn of five notches") << QStringList{"n5"} << 1;
        // Seven notches are turned, but the first three happen away from the top and only four
        // count.
        QTest::newRow("notches that reach the top do not count")
            << QStringList{"m1", "m1", "m1", "n1", "n1", "n1", "n1"} << 0;
        // Six notches in all, yet neither run of three reaches five.
        QTest::newRow("a pause between notches starts over")
            << QStringList{"n1", "n1", "n1", "e", "n1", "n1", "n1"} << 0;
        // Merely subtracting would give 3 - 1 + 3 = 5 and refresh. The count must go back to zero
        // instead.
        QTest::newRow("turning down in between starts over")
            << QStringList{"n1", "n1", "n1", "n-1", "n1", "n1", "n1"} << 0;
        // Ten notches are twice the needed five, but without a pause they are one gesture.
        QTest::newRow("a wheel held turning refreshes once")
            << QStringList{"n1", "n1", "n1", "n1", "n1", "n1", "n1", "n1", "n1", "n1"} << 1;
    }
    void pullToRefresh() {
        QFETCH(QStringList, steps);
        QFETCH(int, refreshes);
        PullToRefreshState pull;
        int requested = 0;
        connect(&pull, &PullToRefreshState::refreshRequested, this, [&] { ++requested; });
        // The whole words are tested before the first letters. The number after the letter may be
        // negative, so "n-1" becomes one notch down, and the letter itself says whether the view
        // is at the top.
        for (const QString &step : steps) {
            if (step == "busy" || step == "idle")
                pull.setRefreshing(step == "busy");
            else if (step == "r")
                pull.release();
            else if (step == "e")
                pull.wheelEnded();
            else if (step.startsWith('d'))
                pull.drag(step.mid(1).toDouble());
            else if (step.startsWith('n') || step.startsWith('m'))
                pull.wheelNotches(step.mid(1).toDouble(), step.startsWith('n'));
            else
                pull.wheel(step.mid(1).toDouble(), step.startsWith('w'));
        }
        QCOMPARE(requested, refreshes);
        // Progress has to stay within 0 and 1 even for pulls far beyond the threshold, such as
        // -120.
        QVERIFY(pull.progress() >= 0 && pull.progress() <= 1);
    }

    void gridColumns_data() {
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::newRow("narrower than a tile") << 120.0 << 1;
        // A tile may be up to 200 wide with 8 between neighbours, so n columns suffice up to n *
        // 200 + (n - 1) * 8.
        QTest::newRow("one full tile") << 200.0 << 1;
        QTest::newRow("just past one") << 201.0 << 2;
        // Exactly 2 * 200 + 8 still fits two columns; the next row, a tenth wider, needs a third.
        QTest::newRow("two full tiles and spacing") << 408.0 << 2;
        QTest::newRow("the wide list column less its margins") << 408.1 << 3;
        // Three columns reach only 616, so there are four, each (768 - 24) / 4 = 186 wide.
        QTest::newRow("the narrow content width") << 768.0 << 4;
    }
    void gridColumns() {
        QFETCH(double, width);
        QFETCH(int, columns);
        QCOMPARE(recentlyPlayedColumns(width), columns);
        // Takes the gaps off and shares out the rest: 408.1 in three columns gives (408.1 - 16) /
        // 3, about 130.7. The small margin below allows for rounding.
        const double tile = (width - (columns - 1) * 8) / columns;
        QVERIFY(tile <= 200.0 + 1e-9);
    }

    void searchWaitsForQuiet() {
        Scene scene;
        // Field and model know nothing of each other here. They meet only in the search query of
        // their scope, so a fetch shows that the typed text went through it.
        QObject *root = scene.load(R"(
            import QtQuick
            import Ostrel
            Item {
                property alias field: field
                SongSearchFieldState { id: field }
                SongsScreenModel { emptyText: "No songs yet. Upload one!" }
            }
        )");
        QVERIFY(root);
        auto *field = root->property("field").value<SongSearchFieldState *>();
        // The model fetches once with an empty search on loading. Waiting for that first keeps it
        // from mixing with the fetches caused by typing.
        QTRY_COMPARE(scene.queries(), QStringList{""});

        // Four keys, 100 ms apart: one fetch, for the full text, 350 ms after the last.
        for (const char *text : {"n", "ni", "nig", "nigh"}) {
            // Each new text replaces the pending timer. The keys fall at 0, 100, 200 and 300 ms,
            // so the last timer is due at 650 while the loop ends at 400.
            field->setText(QString::fromLatin1(text));
            scene.timers->advance(100ms);
        }
        QVERIFY(field->clearShown());
        // Moves the clock to 649 ms, one short of the due time.
        scene.timers->advance(249ms);
        // Real time has to pass as well, so that a fetch started too early can get through the
        // event loop and be noticed.
        QTest::qWait(50);
        QCOMPARE(scene.queries(), QStringList{""});
        scene.timers->advance(1ms);
        QTRY_COMPARE(scene.queries(), (QStringList{"", "nigh"}));
        QCOMPARE(scene.app.container->read<SearchQuery>(SongScope::all), QStringLiteral("nigh"));

        // Enter applies at once (trimmed), and nothing fires afterwards.
        field->setText("night ");
        // The trailing blank is gone in the query that arrives. Submitting must also drop the
        // pending timer, which the long advance below would otherwise fire.
        field->submit();
        QTRY_COMPARE(scene.queries(), (QStringList{"", "nigh", "night"}));
        scene.timers->advance(1000ms);
        QTest::qWait(50);
        QCOMPARE(scene.queries().size(), 3);

        // A second field of the scope starts with the search typed earlier.
        QQmlComponent second(&scene.engine);
        second.setData("import Ostrel\nSongSearchFieldState {}", QUrl("qrc:/second.qml"));
        std::unique_ptr<QObject> again(second.create());
        // The new field takes its text from the shared query, and creating it must not change that
        // query.
        QCOMPARE(again->property("text").toString(), QStringLiteral("night"));
        QCOMPARE(scene.app.container->read<SearchQuery>(SongScope::all), QStringLiteral("night"));

        // "Clear" applies the empty text at once.
        field->setText("nightx");
        // Called while the timer for "nightx" is pending, so that text must not appear among the
        // fetches.
        field->clear();
        QCOMPARE(field->text(), QString());
        QVERIFY(!field->clearShown());
        QTRY_COMPARE(scene.queries(), (QStringList{"", "nigh", "night", ""}));
        scene.timers->advance(1000ms);
        QTest::qWait(50);
        QCOMPARE(scene.queries().size(), 4);
    }

    // Unmarking a song far down a long Library removes that row alone, a refusal puts it
    // back in its place, and the reload after an accepted unmark changes nothing more:
    // the view is never reset, so it keeps its scroll position and current row.
    void unmarkInALongLibraryTouchesOneRow_data() {
        QTest::addColumn<QString>("refusal"); // empty: the server accepts
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("accepted") << QString() << QStringList{"remove 41-41"};
        // The refused song returns to the row it left, 41, and not to the end of the list.
        QTest::newRow("refused") << "Song not found."
                                 << QStringList{"remove 41-41", "insert 41-41"};
    }
    void unmarkInALongLibraryTouchesOneRow() {
        QFETCH(QString, refusal);
        QFETCH(QStringList, expected);
        Scene scene;
        const QStringList all = Fake::ids("s", 60);
        SongPage page;
        // The ids run from s0 to s59 and match the row numbers, which makes the checks at the end
        // readable.
        page.items = songs(all);
        scene.fake->setPage("", page);
        QObject *root = scene.load(R"(
            import QtQuick
            import Ostrel
            SongsScreenModel { favorites: true; emptyText: "No favourites yet." }
        )");
        QVERIFY(root);
        auto *rows = root->property("visibleSongs").value<SongListModel *>();
        QVERIFY(rows);
        // Connecting only after the list is filled keeps the first load's inserts out of the
        // record.
        QTRY_COMPARE(rows->rowCount(), 60);

        QStringList seen;
        // A reset is recorded too. The expected lists contain none, so rebuilding the model fails
        // the test even if it ends with the right rows.
        connect(rows, &QAbstractItemModel::modelReset, this, [&] { seen << "reset"; });
        connect(rows, &QAbstractItemModel::rowsRemoved, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("remove %1-%2").arg(first).arg(last);
                });
        connect(rows, &QAbstractItemModel::rowsInserted, this,
                [&](const QModelIndex &, int first, int last) {
                    seen << QStringLiteral("insert %1-%2").arg(first).arg(last);
                });
        const qsizetype fetchesBefore = scene.fake->listCalls.size();
        if (refusal.isEmpty()) {
            SongPage after;
            // The server's next answer lacks s41, as it would after a real unmark. It must be set
            // before the toggle, because the reload follows from that.
            after.items = songs(all.mid(0, 41) + all.mid(42));
            scene.fake->setPage("", after);
        } else {
            scene.fake->setFavoriteFailure(refusal);
        }
        // Waits for the server's answer. The row is removed before that, which is why a refusal
        // shows as a remove and then an insert.
        const std::optional<QString> failure =
            blockingWait(scene.app.container->holder<Favorites>()->toggle(rows->at(41)));
        QCOMPARE(failure.value_or(QString()), refusal);
        // Waits for the reload to begin. Without this, the loading check below could pass before
        // the reload had started and miss changes it makes.
        if (refusal.isEmpty())
            QTRY_VERIFY(scene.fake->listCalls.size() > fetchesBefore);
        // The key must match what the model asks for, an empty search in the favourites scope, or
        // another list would be watched.
        const SongList::Key library{QString(), SongScope::favorites};
        QTRY_VERIFY(!scene.app.container->read<SongList>(library).isLoading());
        // The reload must add nothing to the record, since the rows already match the new page.
        QCOMPARE(seen, expected);
        QCOMPARE(rows->at(40).id(), QStringLiteral("s40"));
        // After an accepted unmark s42 has moved up into the gap; after a refusal s41 is back
        // there.
        QCOMPARE(rows->at(41).id(),
                 refusal.isEmpty() ? QStringLiteral("s42") : QStringLiteral("s41"));
    }

    // The carousel's footer asks for the next page only once it comes near, and shows a
    // failure with "Retry" instead of asking again by itself.
    void carouselFooterLoadsWhenNear() {
        Scene scene;
        // The cursor promises a second page, and asking for it fails. The footer can thus be seen
        // both waiting and failed.
        scene.fake->setPage("", Fake::page(Fake::ids("s", 20), "c1"));
        scene.fake->setPage("c1", AppFailure("Server down"));
        // Declared after the scene so that it is destroyed first, while the container its items
        // use still exists.
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        scene.app.container->attachTo(view.engine());
        view.resize(800, 700);
        view.setSource(QUrl(QStringLiteral("qrc:/Ostrel/features/home/view/HomeScreen.qml")));
        QVERIFY2(view.rootObject(), qPrintable(view.errors().value(0).toString()));
        view.show();
        // Layout and visibility are only meaningful once the window is really shown.
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QQuickItem *carousel = nullptr;
        // The assignment sits inside the condition on purpose: the search is repeated until the
        // carousel has been built.
        QTRY_VERIFY((carousel = view.rootObject()->findChild<QQuickItem *>("latestSongsCarousel")));
        QTRY_COMPARE(carousel->property("count").toInt(), 20);
        auto *footer = carousel->property("footerItem").value<QQuickItem *>();
        QVERIFY(footer && footer->isVisible());
        // Gives a premature request time to show up. The footer counts as visible although it lies
        // beyond the edge, so visibility alone must not trigger loading.
        QTest::qWait(100);
        QCOMPARE(scene.queries().size(), 1);

        // Scrolls to the far end, where the last part of the content just fills the width.
        carousel->setProperty("contentX",
                              carousel->property("contentWidth").toDouble() - carousel->width());
        QTRY_COMPARE(scene.fake->listCalls.size(), 2);
        // The second fetch has to continue from the first page's cursor and not start over.
        QCOMPARE(scene.fake->listCalls.last().cursor.value_or(QString()), QStringLiteral("c1"));
        QTRY_VERIFY(footer->findChild<QQuickItem *>("carouselRetryButton")->isVisible());
        QCOMPARE(scene.fake->listCalls.size(), 2); // no automatic retry
    }

    // The spinner at the end of a list turns only while it can be seen: built in the
    // look-ahead area it would keep the window redrawing with nothing changing on screen.
    void trailingSpinnerTurnsOnlyInView_data() {
        QTest::addColumn<bool>("library"); // Home's carousel, or the library's rows
        QTest::addColumn<int>("songs");
        QTest::addColumn<bool>("more");
        QTest::addColumn<bool>("scrollToEnd");
        QTest::addColumn<bool>("running");
        for (const bool library : {false, true}) {
            const char *list = library ? "rows" : "carousel";
            // Writes the scope column and returns the row, so that each line below adds the
            // remaining four. The return type must be a reference, since the values have to land
            // in the row that Qt Test keeps.
            const auto row = [&](const char *name) -> QTestData & {
                return QTest::addRow("%s: %s", list, name) << library;
            };
            // More songs exist but the end of the list is out of sight, so the spinner is built
            // and stands still.
            row("next page beyond the view") << 40 << true << false << false;
            row("scrolled up to the next page") << 40 << true << true << true;
            // Two songs leave the end of the list near, and with no further page there is nothing
            // to wait for. The last row checks the same after scrolling.
            row("no next page") << 2 << false << false << false;
            row("no next page, scrolled to the end") << 40 << false << true << false;
        }
    }
    void trailingSpinnerTurnsOnlyInView() {
        QFETCH(bool, library);
        // Hides the helper songs() within this test, so the page is built from ids by the fake
        // instead.
        QFETCH(int, songs);
        QFETCH(bool, more);
        QFETCH(bool, scrollToEnd);
        QFETCH(bool, running);
        Scene scene;
        scene.fake->setPage("", Fake::page(Fake::ids("s", songs),
                                           more ? std::optional<QString>("c1") : std::nullopt));
        scene.fake->hold("c1"); // the next page stays on its way
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/"));
        scene.app.container->attachTo(view.engine());
        view.resize(800, 700);
        const QString screen = library ? "library/view/LibraryScreen" : "home/view/HomeScreen";
        view.setSource(QUrl("qrc:/Ostrel/features/" + screen + ".qml"));
        QVERIFY2(view.rootObject(), qPrintable(view.errors().value(0).toString()));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QQuickItem *list = nullptr;
        const QString listName = library ? "songRows" : "latestSongsCarousel";
        QTRY_VERIFY((list = view.rootObject()->findChild<QQuickItem *>(listName)));
        QTRY_COMPARE(list->property("count").toInt(), songs);
        // Both ends are worked out here, but only the one along the list's own direction is used:
        // vertical for the library, horizontal for the carousel.
        const double endY = list->property("contentHeight").toDouble() - list->height();
        const double endX = list->property("contentWidth").toDouble() - list->width();
        if (scrollToEnd)
            list->setProperty(library ? "contentY" : "contentX", library ? endY : endX);
        auto *footer = list->property("footerItem").value<QQuickItem *>();
        QVERIFY(footer);
        const QString spinnerName = library ? "trailingProgress" : "carouselSpinner";
        // The spinner must exist in all rows, even where it does not run. Otherwise a missing item
        // could pass for a resting one.
        auto *spinner = footer->findChild<QQuickItem *>(spinnerName);
        QVERIFY(spinner);
        QCOMPARE(spinner->property("running").toBool(), running);
        // Lets the held answer go, so that it is not left waiting when the scene is destroyed.
        scene.fake->release("c1");
    }
};

OSTREL_TEST_MAIN(TestSongsScreen)
#include "tst_songs_screen.moc"
