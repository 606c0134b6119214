// Qt Quick Test runner for screens that talk to a server: a real ostrel-server runs on
// loopback for the whole run, with one account (ada@example.com, "correct horse"), and
// the engine's container is pointed at it.
#include "support/local_server.h"
#include "support/qml_test_setup.h"
#include "testkit/accounts.h"

#include <QQmlEngine>
#include <QtQuickTest>

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        ostrel::testing::prepareQuickTestApplication();
        if (!m_server.start())
            qFatal("The local server did not start: %s", qPrintable(m_server.errorText()));
        const auto account = ostrel::testkit::createAccount(m_server.port(), QStringLiteral("Ada"),
                                                            QStringLiteral("ada@example.com"));
        if (account.token.isEmpty())
            qFatal("The test account could not be made");
    }
    void qmlEngineAvailable(QQmlEngine *engine) {
        m_app = ostrel::testing::attachTestApp(engine, m_server.baseUrl());
    }
    void cleanupTestCase() { m_app.reset(); }

private:
    ostrel::testing::LocalServer m_server;
    std::unique_ptr<ostrel::testing::TestApp> m_app;
};

QUICK_TEST_MAIN_WITH_SETUP(ostrel_qml_server, Setup)

#include "qml_server_test_main.moc"
