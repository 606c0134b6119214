// Keyboard use and what assistive technology reads, in the app's own window signed in to a
// real local server with a short demo catalogue, playing through the real engine.
#include "app/app_router.h"
#include "features/player/viewmodel/audio_player_viewmodel.h"
#include "features/player/viewmodel/player_viewmodel.h"
#include "features/playlists/viewmodel/playlists_viewmodel.h"
#include "features/songs/view/song_list_model.h"
#include "features/songs/view/songs_screen_model.h"
#include "support/app_window.h"
#include "support/local_server.h"
#include "support/test_container.h"

#include "core/state/blocking_wait.h"
#include "support/test_suite.h"

#include <QAccessible>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// What a user can reach with the pointer or the keyboard.
bool isControl(const QQuickItem *item) {
    return item->inherits("QQuickAbstractButton") || item->inherits("QQuickTextInput") ||
           item->inherits("QQuickTextEdit") || item->inherits("QQuickSlider") ||
           item->inherits("QQuickComboBox") || item->activeFocusOnTab();
}

// What a screen reader says for an item. Qt Quick Controls fill in the implicit parts
// (a button's text as its name, an explicit role over the control's own) only while an
// accessibility bridge is active, which the offscreen platform of the tests has not; the
// declared values are read then, as the bridge would.
QString spokenName(QQuickItem *item) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    QString name = face ? face->text(QAccessible::Name) : QString();
    if (name.isEmpty())
        name = QQmlProperty(item, QStringLiteral("Accessible.name"), qmlContext(item))
                   .read()
                   .toString();
    if (name.isEmpty() && item->inherits("QQuickAbstractButton"))
        name = item->property("text").toString();
    return name;
}

QAccessible::Role spokenRole(QQuickItem *item) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(item);
    auto role = face ? face->role() : QAccessible::NoRole;
    if (role == QAccessible::NoRole || role == QAccessible::Client) {
        const QVariant declared =
            QQmlProperty(item, QStringLiteral("Accessible.role"), qmlContext(item)).read();
        if (declared.isValid())
            role = QAccessible::Role(declared.toInt());
    }
    if ((role == QAccessible::NoRole || role == QAccessible::Client) &&
        item->inherits("QQuickAbstractButton"))
        role = QAccessible::Button;
    return role;
}

QString describe(const QQuickItem *item) {
    QStringList path;
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (!at->objectName().isEmpty())
            path.prepend(at->objectName());
    return QString::fromLatin1(item->metaObject()->className()) + u' ' + path.join(u'/');
}

struct Window {
    TestApp app;
    AppWindow view{*app.container};

    Window(const QString &baseUrl, const QString &profile)
        : app(baseUrl, {}, profile) {}

    AppRouter *router() { return app.container->read<AppRouterProvider>().get(); }

    QQuickItem *screen() {
        return view.find(router()->currentBranch() == 0 ? QStringLiteral("homeScreen")
                                                        : QStringLiteral("libraryScreen"));
    }
    SongsScreenModel *model() {
        QQuickItem *shown = screen();
        return shown ? shown->property("screenModel").value<SongsScreenModel *>() : nullptr;
    }
    // A playlist of the account holding the first three songs, opened in the Library.
    bool openPlaylist(const QString &name) {
        const auto made = blockingWait(app.container->holder<Playlists>()->create(name));
        if (made.isFailure() || !model())
            return false;
        QStringList ids;
        for (const SongModel &one : model()->allSongs()->songs().mid(0, 3))
            ids << one.id();
        QString id = made.value().id();
        if (blockingWait(app.container->holder<Playlists>()->addSongs(id, ids)))
            return false;
        router()->goBranch(1);
        router()->push(QStringLiteral("/playlist"), QVariant::fromValue(made.value()));
        return true;
    }
    // The nearest named item at or above the one with the keyboard.
    QString focusedName() {
        for (QQuickItem *item = view.window->activeFocusItem(); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                return item->objectName();
        return QString();
    }
    std::optional<SongModel> song() { return app.container->read<CurrentSong>(); }
    QString songId() { return song() ? song()->id() : QString(); }
    bool playing() { return app.container->read<AudioPlayer>()->state().playing; }
};

} // namespace

class TestKeyboardAndAccessibility : public QObject {
    Q_OBJECT

    std::unique_ptr<LocalServer> m_server;
    std::unique_ptr<QTemporaryDir> m_profile;
    std::unique_ptr<Window> m_run;

private slots:
    void initTestCase() {
        // Controls fill in what assistive technology reads only while it is active; on
        // a platform without an accessibility bridge that is never, see spokenName().
        QAccessible::setActive(true);
        QQuickStyle::setStyle(QStringLiteral("Material"));
        m_server = std::make_unique<LocalServer>(LocalServer::Options{
            .demo = true, .demoSongs = 6, .extraArguments = {"--demo-max-seconds", "30"}});
        QVERIFY2(m_server->start(), qPrintable(m_server->errorText()));
        m_profile = std::make_unique<QTemporaryDir>();
        m_run = std::make_unique<Window>(m_server->baseUrl(), m_profile->path());
        QVERIFY(m_run->view.window);
        m_run->view.window->resize(1280, 800);
        QVERIFY(QTest::qWaitForWindowExposed(m_run->view.window));
        QTRY_COMPARE_WITH_TIMEOUT(m_run->router()->location(), QStringLiteral("/signup"), 20000);
        QVERIFY(m_run->view.find(QStringLiteral("nameField")));
        m_run->view.find(QStringLiteral("nameField"))->setProperty("text", QStringLiteral("Ada"));
        m_run->view.find(QStringLiteral("emailField"))
            ->setProperty("text", QStringLiteral("ada@example.com"));
        m_run->view.find(QStringLiteral("passwordField"))
            ->setProperty("text", QStringLiteral("correct horse"));
        QVERIFY(m_run->view.clickAt(m_run->view.find(QStringLiteral("submitButton"))));
        QTRY_COMPARE_WITH_TIMEOUT(m_run->router()->location(), QStringLiteral("/home"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_run->model(), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(m_run->model()->allSongs()->rowCount(), 6, 30000);
    }
    void cleanupTestCase() {
        m_run.reset();
        m_server.reset();
    }

    // Every control of each surface has a role and a name; songs are announced by title
    // and artist.
    void everyControlIsNamed_data() {
        QTest::addColumn<QString>("surface");
        QTest::newRow("home, wide") << "/home";
        QTest::newRow("library") << "/library";
        QTest::newRow("home, narrow, playing") << "/home narrow";
        QTest::newRow("player") << "/player";
        QTest::newRow("upload") << "/upload";
        QTest::newRow("playlist") << "/playlist";
    }
    void everyControlIsNamed() {
        QFETCH(QString, surface);
        Window &run = *m_run;
        if (surface == QLatin1String("/home")) {
            run.router()->goBranch(0);
        } else if (surface == QLatin1String("/library")) {
            run.router()->goBranch(1);
            QTRY_VERIFY(run.view.find(QStringLiteral("libraryScreen")));
        } else if (surface == QLatin1String("/home narrow")) {
            run.router()->goBranch(0);
            run.view.window->resize(420, 800);
            SongsScreenModel *home = run.model();
            QVERIFY(home);
            home->playSong(home->allSongs()->songs().constFirst(), false);
            QTRY_VERIFY_WITH_TIMEOUT(run.view.find(QStringLiteral("slabPlayButton")), 30000);
        } else if (surface == QLatin1String("/player")) {
            run.view.window->resize(1280, 800);
            QTRY_VERIFY_WITH_TIMEOUT(run.song().has_value(), 30000);
            run.router()->push(QStringLiteral("/player"), QVariant::fromValue(*run.song()));
            QTRY_VERIFY(run.view.find(QStringLiteral("playerScreen")));
        } else if (surface == QLatin1String("/playlist")) {
            run.router()->go(QStringLiteral("/home"));
            QTRY_VERIFY(run.model());
            QVERIFY(run.openPlaylist(QStringLiteral("Named")));
            QTRY_VERIFY_WITH_TIMEOUT(run.view.findAll(QStringLiteral("playlistEntry")).size() == 3,
                                     20000);
        } else {
            run.router()->go(QStringLiteral("/home"));
            run.router()->push(QStringLiteral("/upload"));
            QTRY_VERIFY_WITH_TIMEOUT(run.view.find(QStringLiteral("uploadForm")), 20000);
        }
        QTRY_COMPARE(run.router()->location(), surface.section(u' ', 0, 0));
        // Let pages finish sliding in, so that only what is on screen is walked.
        QTest::qWait(600);

        QStringList unnamed;
        int controls = 0;
        run.view.visitItems([&](QQuickItem *item) {
            if (!isControl(item))
                return;
            ++controls;
            const QString name = spokenName(item);
            const QAccessible::Role role = spokenRole(item);
            if (name.trimmed().isEmpty() || role == QAccessible::NoRole ||
                role == QAccessible::Client)
                unnamed << describe(item) +
                               QStringLiteral(" (name \"%1\", role %2)").arg(name).arg(int(role));
            const QVariant song = item->property("song");
            if (song.canConvert<SongModel>()) {
                const SongModel model = song.value<SongModel>();
                if (!name.contains(model.songName()) || !name.contains(model.artist()))
                    unnamed << describe(item) + " (announces \"" + name + "\")";
            }
        });
        QVERIFY2(controls > 3, "the walk reached the surface's controls");
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(u'\n')));
    }

    // The playlist screen in Tab order: its bar, then Play and shuffle, then the songs, each
    // showing its focus; Shift+Tab goes back the same way.
    void playlistTabOrder() {
        Window &run = *m_run;
        run.router()->go(QStringLiteral("/home"));
        QTRY_VERIFY(run.model());
        QVERIFY(run.openPlaylist(QStringLiteral("Tabbed")));
        QTRY_VERIFY_WITH_TIMEOUT(run.view.findAll(QStringLiteral("playlistEntry")).size() == 3,
                                 20000);
        QTest::qWait(600); // the page slides in
        run.view.window->requestActivate();
        QQuickItem *back = run.view.find(QStringLiteral("backButton"),
                                         run.view.find(QStringLiteral("playlistScreen")));
        QVERIFY(back);
        back->forceActiveFocus(Qt::TabFocusReason);
        const QStringList order{
            "backButton",         "renamePlaylistButton",  "deletePlaylistButton",
            "playPlaylistButton", "shufflePlaylistButton", "playlistEntry"};
        const auto focusShows = [&](const QString &name) {
            QQuickItem *focused = run.view.window->activeFocusItem();
            if (name == QLatin1String("playlistEntry")) {
                QQuickItem *ring = run.view.find(QStringLiteral("entryFocusRing"), focused);
                return ring && ring->property("border").value<QObject *>()->property("width") == 2;
            }
            return focused->property("visualFocus").toBool();
        };
        QCOMPARE(run.focusedName(), order.first());
        QVERIFY(focusShows(order.first()));
        for (qsizetype i = 1; i < order.size(); ++i) {
            QTest::keyClick(run.view.window, Qt::Key_Tab);
            QCOMPARE(run.focusedName(), order.at(i));
            QVERIFY2(focusShows(order.at(i)), qPrintable(order.at(i)));
        }
        for (qsizetype i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(run.view.window, Qt::Key_Backtab);
            QCOMPARE(run.focusedName(), order.at(i));
            QVERIFY2(focusShows(order.at(i)), qPrintable(order.at(i)));
        }
    }

    // Space plays and pauses from anywhere but a text field; Ctrl+Right skips; Ctrl+F
    // reaches the search of the tab on screen.
    void shortcuts() {
        Window &run = *m_run;
        run.router()->go(QStringLiteral("/home"));
        QTRY_COMPARE(run.router()->location(), QStringLiteral("/home"));
        run.view.window->requestActivate();
        QTRY_VERIFY(run.model());
        if (!run.song())
            run.model()->playSong(run.model()->allSongs()->songs().constFirst(), false);
        QTRY_VERIFY_WITH_TIMEOUT(run.song().has_value(), 30000);
        if (!run.playing()) {
            QTest::keyClick(run.view.window, Qt::Key_Space);
            QTRY_VERIFY_WITH_TIMEOUT(run.playing(), 30000);
        }

        QQuickItem *search = run.view.find(QStringLiteral("searchField"), run.screen());
        QVERIFY(search);
        QVERIFY(!search->hasActiveFocus());
        QTest::keyClick(run.view.window, Qt::Key_F, Qt::ControlModifier);
        QTRY_VERIFY(search->hasActiveFocus());
        // In the field, Space is text and Ctrl+Right moves the cursor.
        const QString before = run.songId();
        QTest::keyClick(run.view.window, Qt::Key_Space);
        QTest::keyClick(run.view.window, Qt::Key_Right, Qt::ControlModifier);
        QCOMPARE(search->property("text").toString(), QStringLiteral(" "));
        QTest::qWait(300);
        QVERIFY(run.playing());
        QCOMPARE(run.songId(), before);
        search->setProperty("text", QString());

        // Outside it, they play, pause and skip. (A focused button takes Space for itself,
        // as buttons do everywhere on the desktop; the mini player is not one.)
        QQuickItem *slab = run.view.find(QStringLiteral("slabBox"));
        QVERIFY(slab);
        slab->forceActiveFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!search->hasActiveFocus());
        QTest::keyClick(run.view.window, Qt::Key_Space);
        QTRY_VERIFY_WITH_TIMEOUT(!run.playing(), 20000);
        QTest::keyClick(run.view.window, Qt::Key_Right, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(run.songId() != before, 20000);
    }
};

OSTREL_TEST_MAIN(TestKeyboardAndAccessibility)
#include "tst_keyboard_and_accessibility.moc"
