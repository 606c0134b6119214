// Qt Quick Test runner for screens that talk to a server: a real ostrel-server runs on
// loopback for the whole run, with one account (ada@example.com, "correct horse"), and
// the engine's container is pointed at it.
#include "core/state/blocking_wait.h"
#include "features/auth/repositories/auth_remote_repository.h"
#include "support/local_server.h"
#include "support/qml_test_setup.h"

#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(OstrelPlugin)

class Setup : public QObject {
    Q_OBJECT
public slots:
    void applicationAvailable() {
        ostrel::testing::prepareQuickTestApplication();
        if (!m_server.start())
            qFatal("The local server did not start: %s", qPrintable(m_server.errorText()));
        ostrel::AuthRemoteRepository repository(m_server.baseUrl());
        const auto created = ostrel::blockingWait(
            repository.signUp(QStringLiteral("ada@example.com"), QStringLiteral("Ada"),
                              QStringLiteral("correct horse")));
        if (created.isFailure())
            qFatal("The test account could not be made: %s",
                   qPrintable(created.failure().message()));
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
