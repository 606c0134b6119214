// The built program as a user meets it: a separate process in a real X server (Xvfb), driven
// by keyboard input alone (xdotool), against a real server on the address the program was
// built with. Everything the other tests cover in-process can still fail here: the optimised
// build, the start-up sequence, the window's Tab order, the session kept on disk.
#include "testkit/accounts.h"
#include "testkit/local_server.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>

using namespace ostrel;

namespace {

constexpr int kStartMs = 60000;

// A device of the same account on the channel, as another machine would be.
class OutsideDevice {
public:
    explicit OutsideDevice(const QUrl &channel) {
        QObject::connect(
            &m_socket, &QWebSocket::textMessageReceived, &m_socket, [this](const QString &text) {
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                if (message.value(QLatin1String("type")).toString() == u"devices")
                    m_devices = message.value(QLatin1String("devices")).toArray();
            });
        m_socket.open(channel);
    }

    QStringList deviceIds() const {
        QStringList ids;
        for (const QJsonValue &device : m_devices)
            ids << device.toObject().value(QLatin1String("id")).toString();
        return ids;
    }

private:
    QWebSocket m_socket;
    QJsonArray m_devices;
};

QString runTool(const QString &program, const QStringList &arguments, const QString &display) {
    QProcess tool;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    tool.setProcessEnvironment(environment);
    tool.start(program, arguments);
    if (!tool.waitForFinished(30000))
        return {};
    return QString::fromUtf8(tool.readAllStandardOutput()).trimmed();
}

} // namespace

class TestProgramSmoke : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QProcess m_xvfb;
    QString m_display;
    testkit::LocalServer m_server;
    std::unique_ptr<QProcess> m_program;

    QString profile() const { return m_home.filePath(QStringLiteral("profile")); }

    // What the X server said, for a failure that may come from it.
    QString xvfbReport() {
        return QStringLiteral("Xvfb on %1, %2: %3")
            .arg(m_display,
                 m_xvfb.state() == QProcess::Running ? QStringLiteral("running")
                                                     : QStringLiteral("ended"),
                 QString::fromLocal8Bit(m_xvfb.readAllStandardError()).trimmed());
    }

    QString xdotool(const QStringList &arguments) {
        return runTool(QStringLiteral("xdotool"), arguments, m_display);
    }

    void startProgram() {
        m_program = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), m_display);
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        environment.insert(QStringLiteral("OSTREL_AUDIO_OUTPUT"), QStringLiteral("null"));
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"),
                           m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                           m_home.filePath(QStringLiteral("config")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                           m_home.filePath(QStringLiteral("runtime")));
        // The user's session bus stays out of it: the media controls register there.
        environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        m_program->setProcessEnvironment(environment);
        m_program->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_program->start(QStringLiteral(OSTREL_PROGRAM_PATH),
                         {QStringLiteral("--profile"), profile()});
        QVERIFY2(m_program->waitForStarted(), qPrintable(m_program->errorString()));
    }

    // The program's window once it is shown, focused for the keyboard.
    QString focusedWindow() {
        QString window;
        for (int waited = 0; waited < kStartMs && window.isEmpty(); waited += 200) {
            window = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QStringLiteral("^Ostrel Music$")})
                         .section(QLatin1Char('\n'), 0, 0);
            if (window.isEmpty())
                QTest::qWait(200);
        }
        if (!window.isEmpty())
            xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window});
        return window;
    }

    void press(const QString &key) {
        xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    }
    void type(const QString &text) {
        xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("30"), text});
    }

    QJsonObject storedPreferences() const {
        QFile file(profile() + QStringLiteral("/preferences.json"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).object();
    }

    QUrl channelFor(const QString &token) const {
        QUrl url(m_server.baseUrl());
        url.setScheme(QStringLiteral("ws"));
        url.setPath(QStringLiteral("/devices/remote"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("token"), token);
        query.addQueryItem(QStringLiteral("device_id"),
                           QStringLiteral("0123456789abcdef0123456789abcdef"));
        query.addQueryItem(QStringLiteral("name"), QStringLiteral("Outside"));
        query.addQueryItem(QStringLiteral("platform"), QStringLiteral("linux"));
        url.setQuery(query);
        return url;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_home.isValid());
        QDir().mkpath(m_home.filePath(QStringLiteral("runtime")));
        QFile::setPermissions(m_home.filePath(QStringLiteral("runtime")),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                  QFileDevice::ExeOwner);
        // Xvfb picks a free display and writes its number to the descriptor named here.
        m_xvfb.start(QStringLiteral("Xvfb"),
                     {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                      QStringLiteral("0"), QStringLiteral("1280x800x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY2(m_xvfb.waitForStarted(), "Xvfb is not installed");
        QTRY_VERIFY_WITH_TIMEOUT(m_xvfb.canReadLine(), 20000);
        m_display = QLatin1Char(':') + QString::fromLatin1(m_xvfb.readLine()).trimmed();
        // The number comes once the server listens; a client that can query it shows that the
        // display really takes connections before the program is started against it.
        QTRY_VERIFY2_WITH_TIMEOUT(!xdotool({QStringLiteral("getdisplaygeometry")}).isEmpty() ||
                                      m_xvfb.state() != QProcess::Running,
                                  qPrintable(xvfbReport()), 20000);
        QVERIFY2(m_xvfb.state() == QProcess::Running, qPrintable(xvfbReport()));

        // The program talks to the address it was built with, so the server takes that port.
        const QUrl builtWith(QStringLiteral(OSTREL_SERVER_URL));
        QCOMPARE(builtWith.host(), QStringLiteral("127.0.0.1"));
        QVERIFY2(m_server.startOnPort(quint16(builtWith.port())),
                 qPrintable(QStringLiteral(
                                "no server on the program's port %1 (is another one running?): %2")
                                .arg(builtWith.port())
                                .arg(m_server.errorText())));
    }

    void cleanupTestCase() {
        if (m_program) {
            m_program->kill();
            m_program->waitForFinished();
        }
        m_xvfb.terminate();
        m_xvfb.waitForFinished();
    }

    void signsUpWithTheKeyboardAndKeepsTheSession() {
        testkit::Account account;
        account.name = QStringLiteral("Smoke Tester");
        account.email = QStringLiteral("smoke@example.com");
        account.password = QStringLiteral("correct horse battery");

        startProgram();
        QVERIFY2(!focusedWindow().isEmpty(), qPrintable(xvfbReport()));
        // The form in Tab order: name, e-mail, password, then the "Sign Up" button.
        press(QStringLiteral("Tab"));
        type(account.name);
        press(QStringLiteral("Tab"));
        type(account.email);
        press(QStringLiteral("Tab"));
        type(account.password);
        press(QStringLiteral("Tab"));
        press(QStringLiteral("Return"));

        // Signed in: the token reaches the preferences file...
        QTRY_VERIFY_WITH_TIMEOUT(storedPreferences().contains(QLatin1String("x-auth-token")),
                                 30000);
        // ... and the program is still alive 5 s later (the optimised build used to crash here).
        QTest::qWait(5000);
        QCOMPARE(m_program->state(), QProcess::Running);

        // Another device of the account sees this one join the channel.
        account.token = testkit::logIn(m_server.port(), account);
        QVERIFY2(!account.token.isEmpty(), "the account made through the window cannot log in");
        const QString deviceId = storedPreferences().value(QLatin1String("device-id")).toString();
        QVERIFY(!deviceId.isEmpty());
        {
            OutsideDevice outside(channelFor(account.token));
            QTRY_VERIFY_WITH_TIMEOUT(outside.deviceIds().contains(deviceId), 30000);

            // A new start finds the session: it joins the channel again without asking.
            m_program->terminate();
            QVERIFY(m_program->waitForFinished(30000));
            QTRY_VERIFY_WITH_TIMEOUT(!outside.deviceIds().contains(deviceId), 30000);
            startProgram();
            QTRY_VERIFY_WITH_TIMEOUT(outside.deviceIds().contains(deviceId), kStartMs);
        }
        QCOMPARE(m_program->state(), QProcess::Running);
    }
};

QTEST_GUILESS_MAIN(TestProgramSmoke)
#include "tst_program_smoke.moc"
