// Names and messages from the server are shown as the text they are: markup in them is
// neither rendered nor followed. The program's root screen runs against a scripted server
// whose songs and errors carry markup, one of it an image on another host, and whose
// covers are addressed to that host.
#include "support/app_window.h"
#include "support/scripted_http_server.h"
#include "support/signed_in_scene.h"
#include "support/test_container.h"

#include "app/app_router.h"
#include "support/test_suite.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QUrl>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Text.PlainText in QML.
constexpr int kPlainText = 0;

// Markup that renders differently from its text in any other format, and fetches from
// `otherHost` when it is rendered.
QString markup(const QString &otherHost, const QString &what) {
    return QStringLiteral("<b>%1</b><img src=\"%2/pixel.png\">").arg(what, otherHost);
}

QByteArray songPage(const QString &otherHost) {
    // Put behind the server's address, this turns it into user information before the
    // other host's.
    const QString elsewhere = u'@' + QUrl(otherHost).authority();
    QJsonArray items;
    for (int i = 0; i < 3; ++i) {
        items.append(QJsonObject{
            {QStringLiteral("id"), QStringLiteral("s%1").arg(i)},
            {QStringLiteral("song_url"), elsewhere + QStringLiteral("/s%1.mp3").arg(i)},
            {QStringLiteral("thumbnail_url"), elsewhere + QStringLiteral("/s%1.png").arg(i)},
            {QStringLiteral("artist"), markup(otherHost, QStringLiteral("artist"))},
            {QStringLiteral("song_name"), markup(otherHost, QStringLiteral("name"))},
            {QStringLiteral("hex_code"), QStringLiteral("1db954")},
            {QStringLiteral("created_at"), QStringLiteral("2024-05-01T10:00:00Z")},
            {QStringLiteral("is_favorite"), true},
        });
    }
    return QJsonDocument(QJsonObject{{QStringLiteral("items"), items}}).toJson();
}

QByteArray errorBody(const QString &otherHost) {
    return QJsonDocument(
               QJsonObject{{QStringLiteral("detail"), markup(otherHost, QStringLiteral("detail"))}})
        .toJson();
}

// Every text element in the tree, shown or not, whose text came from outside.
QList<QQuickItem *> textsShowing(const AppWindow &scene, const QString &marker) {
    QList<QQuickItem *> found;
    scene.visitItems(
        [&](QQuickItem *item) {
            const QVariant format = item->property("textFormat");
            if (format.isValid() && item->property("text").toString().contains(marker))
                found << item;
        },
        nullptr, AppWindow::Items::All);
    return found;
}

} // namespace

class TestOutsideText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QQuickStyle::setStyle(QStringLiteral("Material")); }

    void outsideTextIsPlain_data() {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("failing");
        QTest::addColumn<int>("atLeast"); // texts expected to carry the markup

        // Song names and artists in the latest songs and in the rows.
        QTest::newRow("home songs") << QStringLiteral("/home") << false << 4;
        QTest::newRow("library songs") << QStringLiteral("/library") << false << 2;
        // The server's own message for a failed list.
        QTest::newRow("home error") << QStringLiteral("/home") << true << 1;
        QTest::newRow("library error") << QStringLiteral("/library") << true << 1;
    }
    void outsideTextIsPlain() {
        QFETCH(QString, location);
        QFETCH(bool, failing);
        QFETCH(int, atLeast);

        ScriptedHttpServer otherHost;
        otherHost.answerAlways(ScriptedAnswer::respond(404, "", ""));
        ScriptedHttpServer server;
        const QByteArray page = songPage(otherHost.baseUrl());
        const QByteArray error = errorBody(otherHost.baseUrl());
        server.setHandler([&](const RecordedRequest &request) {
            if (!request.target.startsWith("/song/list"))
                return ScriptedAnswer::respond(404, "", "");
            return failing ? ScriptedAnswer::json(400, error) : ScriptedAnswer::json(200, page);
        });

        TestApp app(server.baseUrl());
        AppWindow scene(*app.container);
        QVERIFY(scene.window);
        QVERIFY(QTest::qWaitForWindowExposed(scene.window));
        signInOnScene(app);
        if (QTest::currentTestFailed())
            return;
        AppRouter *router = app.container->read<AppRouterProvider>().get();
        router->go(location);

        const QString marker = QStringLiteral("<img");
        QTRY_VERIFY_WITH_TIMEOUT(textsShowing(scene, marker).size() >= atLeast, 20000);
        for (QQuickItem *text : textsShowing(scene, marker))
            QVERIFY2(text->property("textFormat").toInt() == kPlainText,
                     qPrintable(QStringLiteral("%1 \"%2\" shows outside text in format %3")
                                    .arg(QString::fromLatin1(text->metaObject()->className()),
                                         text->objectName())
                                    .arg(text->property("textFormat").toInt())));
        // Neither the text nor the covers ask the other host for anything.
        QTest::qWait(0);
        QVERIFY(otherHost.requests().isEmpty());
    }
};

OSTREL_TEST_MAIN(TestOutsideText)
#include "tst_outside_text.moc"
